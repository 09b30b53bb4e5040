#pragma once

#include "protocol/MessageFramer.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QHostAddress;
class QTcpSocket;

namespace tcpsrv {

// One client connection slot: its socket while connected, its login and its
// receive buffer. Slots are made once and reused for every new connection.
class ConnectionSlot : public QObject {
    Q_OBJECT
public:
    ConnectionSlot(int index, qsizetype maxMessageBytes, QObject* parent = nullptr);
    ~ConnectionSlot() override;

    int index() const { return index_; }
    bool isConnected() const;
    QString remoteAddress() const { return remoteAddress_; }
    // The activity grid's kind for this slot: "address(index)".
    QString logKind() const;

    // The password this slot logged in with, upper-cased; empty optional
    // when it has not logged in on its current connection.
    const std::optional<QString>& loginTag() const { return loginTag_; }
    void setLoginTag(std::optional<QString> tag) { loginTag_ = std::move(tag); }

    // Encodes the text to code page 950 and writes it in one send.
    bool send(const QString& text);

    // Takes a freshly accepted connection; the slot starts logged out with an empty buffer.
    void attach(QTcpSocket* socket);
    // Closes from this side: no close entry and no count change.
    void closeSilently();
    // Writes what is queued without waiting for the event loop (used at exit).
    void flush(int waitMs);

    MessageFramer& framer() { return framer_; }

    // Tells one connection from the next on the same slot.
    quint64 connectionId() const { return connectionId_; }
    qint64 bytesToWrite() const;
    // The current connection's socket (null when none), for a reply that
    // streams already encoded bytes and watches them leave.
    QTcpSocket* socket() const { return socket_; }

    // While a command's reply is pending, the messages that follow it wait
    // here in order; releasing them hands them back to the listener.
    bool holdingMessages() const { return holding_; }
    void holdMessages() { holding_ = true; }
    void releaseMessages();
    void keepHeldMessage(const QByteArray& message) { held_.append(message); }
    bool hasHeldMessages() const { return !held_.isEmpty(); }
    QByteArray takeNextHeldMessage() { return held_.takeFirst(); }

signals:
    void bytesArrived(ConnectionSlot* slot, const QByteArray& bytes);
    void closedByClient(ConnectionSlot* slot);
    // The pending reply finished: the held messages may be taken up.
    void messagesReleased(ConnectionSlot* slot);

private:
    void release();

    int index_;
    QTcpSocket* socket_ = nullptr;
    QString remoteAddress_;
    std::optional<QString> loginTag_;
    MessageFramer framer_;
    quint64 connectionId_ = 0;
    bool holding_ = false;
    QList<QByteArray> held_;
};

// The client's address as terminals know it (IPv4 dotted form where it is one).
QString displayAddress(const QHostAddress& address);

} // namespace tcpsrv
