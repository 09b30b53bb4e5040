#pragma once

#include "db/QueryTicket.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace tcpsrv {

class ConnectionSlot;

// Carries a read-only query's reply from its ticket to the client's
// connection on the service thread. It tells the worker how much output is
// still waiting (bytes handed over minus bytes the network took), and cuts a
// client off with an error entry when it takes nothing for the stall limit
// while part of a reply waits for it. Deletes itself once the reply is
// finished and has left, or the connection is gone.
class ReplyPump : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStallLimit{60'000};

    ReplyPump(ConnectionSlot* slot, QueryTicketPtr ticket,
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
    // The connection the reply was asked on is still there.
    bool present() const;
    qint64 waiting() const;
    void onWritten(qint64 bytes);
    void onFinished(bool ok, const QString& failure);
    void onStalled();
    void onGone();
    void deleteWhenIdle();

    QPointer<ConnectionSlot> slot_;
    quint64 connectionId_;
    QueryTicketPtr ticket_;
    QTimer stall_;
    bool done_ = false;
};

} // namespace tcpsrv
