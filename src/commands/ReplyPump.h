#pragma once

#include "db/QueryTicket.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

class QAbstractSocket;

namespace tcpsrv {

// Carries a read-only query's reply from its ticket to the client's socket
// on the service thread. It tells the worker how much output is still
// waiting (bytes handed over minus bytes the socket passed on), and cuts a
// client off with an error entry when it takes nothing for the stall limit
// while part of a reply waits for it. Deletes itself once the reply is
// finished and has left, or the connection is gone.
class ReplyPump : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStallLimit{60'000};

    ReplyPump(QAbstractSocket* socket, QueryTicketPtr ticket,
              std::chrono::milliseconds stallLimit = kStallLimit);
    ~ReplyPump() override;

signals:
    // The builder is done; ok false: failure is its failure text. Not sent
    // when the client was cut off or left first.
    void finished(bool ok, const QString& failure);
    // The client was closed for taking nothing while the reply waited.
    void cutOff();

private:
    void write(const QByteArray& bytes);
    void onWritten(qint64 bytes);
    void onFinished(bool ok, const QString& failure);
    void onStalled();
    void onGone();
    void deleteWhenIdle();

    QPointer<QAbstractSocket> socket_;
    QueryTicketPtr ticket_;
    QTimer stall_;
    bool done_ = false;
};

} // namespace tcpsrv
