#pragma once

#include "protocol/MessageFramer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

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
    void setLoginTag(std::optional<QString> tag);
    // Wrong passwords sent on the current connection, this one included.
    int noteWrongPassword() { return ++wrongPasswords_; }

    // Encodes the text to code page 950 and writes it in one send. When the
    // bytes waiting to go out pass the cap, the connection is dropped
    // (outputOverflow) and the send fails.
    bool send(const QString& text);

    // A connection that has not logged in this long after it was taken is
    // closed (loginTimedOut); 0 waits for ever.
    void setLoginTimeout(int seconds) { loginTimeoutMs_ = std::max(0, seconds) * 1000; }
    void setMaxPendingBytes(qint64 bytes) { maxPendingBytes_ = bytes; }
    qint64 maxPendingBytes() const { return maxPendingBytes_; }

    // Closes from this side once what was sent has gone out (a few seconds at
    // most); the close is then reported like one by the client.
    void closeAfterReply();

    // Takes a freshly accepted connection; the slot starts logged out with an empty buffer.
    void attach(QTcpSocket* socket);
    // Closes from this side: no close entry and no count change.
    void closeSilently();
    // Hands the replies of the messages just handled to the network at once,
    // without blocking, instead of a turn of the event loop later: a pad
    // waits for every reply, so that turn is latency on every round trip.
    void sendNow();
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
    void loginTimedOut(ConnectionSlot* slot);
    void outputOverflow(ConnectionSlot* slot, qint64 waitingBytes);
    // The pending reply finished: the held messages may be taken up.
    void messagesReleased(ConnectionSlot* slot);

private:
    void release();
    void dropForOverflow(qint64 waitingBytes);

    int index_;
    QTcpSocket* socket_ = nullptr;
    QString remoteAddress_;
    std::optional<QString> loginTag_;
    MessageFramer framer_;
    quint64 connectionId_ = 0;
    bool holding_ = false;
    QList<QByteArray> held_;
    int wrongPasswords_ = 0;
    int loginTimeoutMs_ = 0;
    qint64 maxPendingBytes_ = 16 * 1024 * 1024;
    QTimer loginTimer_;
};

// Keep-alive (a silent pad is found within about 90 s) and no delay for
// replies. Set once on the listening socket, every accepted connection has
// them from the start, without a system call of its own.
bool setClientSocketOptions(qintptr descriptor);

// The client's address as terminals know it (IPv4 dotted form where it is one).
QString displayAddress(const QHostAddress& address);

} // namespace tcpsrv
