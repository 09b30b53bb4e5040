#pragma once

#include "protocol/MessageFramer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <optional>

namespace tcpsrv {

// One client connection slot: the connection's descriptor while connected,
// its login, its receive buffer and the bytes still to send. Slots are made
// once and reused for every new connection.
//
// The descriptor is read and written directly: a read notifier hands each
// piece that arrives to the listener, and replies go out with send() at once
// (or, while the slot is corked, when it is uncorked); only what the network
// does not take at once is kept, and a write notifier is on while it waits.
class ConnectionSlot : public QObject {
    Q_OBJECT
public:
    ConnectionSlot(int index, qsizetype maxMessageBytes, QObject* parent = nullptr);
    ~ConnectionSlot() override;

    int index() const { return index_; }
    // Holds a connection that is open both ways.
    bool isConnected() const { return state_ == State::Connected; }
    // Can take a new connection: a connection being closed still holds its slot.
    bool isFree() const { return state_ == State::Free; }
    QString remoteAddress() const { return remoteAddress_; }
    quint16 remotePort() const { return remotePort_; }
    // The activity grid's kind for this slot: "address(index)".
    QString logKind() const;
    // The connection's descriptor, -1 when none.
    int descriptor() const { return descriptor_; }
    // The listener's count of the connection taken here: a lower one came earlier.
    quint64 acceptOrder() const { return acceptOrder_; }

    // The password this slot logged in with, upper-cased; empty optional
    // when it has not logged in on its current connection.
    const std::optional<QString>& loginTag() const { return loginTag_; }
    void setLoginTag(std::optional<QString> tag);
    // True until the current connection first logs in.
    bool awaitingLogin() const { return isConnected() && !loggedInOnce_; }
    // Wrong passwords sent on the current connection, this one included.
    int noteWrongPassword() { return ++wrongPasswords_; }

    // Encodes the text to code page 950 and sends it. When the bytes waiting
    // to go out pass the cap, the connection is dropped (outputOverflow) and
    // the send fails.
    bool send(const QString& text);
    // The same for bytes already encoded (a reply streamed in pieces).
    bool sendBytes(const QByteArray& bytes);

    // A connection that has not logged in this long after it was taken is
    // closed (loginTimedOut); 0 waits for ever.
    void setLoginTimeout(int seconds) { loginTimeoutMs_ = std::max(0, seconds) * 1000; }
    void setMaxPendingBytes(qint64 bytes) { maxPendingBytes_ = bytes; }
    qint64 maxPendingBytes() const { return maxPendingBytes_; }

    // Closes from this side once what was sent has gone out (a few seconds at
    // most); the close is then reported like one by the client.
    void closeAfterReply();
    // Closes from this side at once, reported like a close by the client.
    void closeNow();

    // Takes a freshly accepted connection (non-blocking descriptor, now the
    // slot's); the slot starts logged out with an empty buffer.
    void attach(int descriptor, const QString& address, quint16 port, quint64 acceptOrder = 0);
    // Closes from this side: no close entry and no count change.
    void closeSilently();
    // While corked, replies collect and leave together at sendNow(): the
    // replies to the messages of one piece go out in one write.
    void cork() { corked_ = true; }
    // Uncorks and hands what waits to the network at once, without blocking.
    void sendNow();
    // Writes what is queued, waiting up to waitMs for the network (used at exit).
    void flush(int waitMs);

    MessageFramer& framer() { return framer_; }

    // Tells one connection from the next on the same slot.
    quint64 connectionId() const { return connectionId_; }
    // Bytes sent and not yet taken by the network.
    qint64 bytesToWrite() const { return out_.size() - outSent_; }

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
    // The network took this many bytes of what was sent.
    void bytesWritten(ConnectionSlot* slot, qint64 bytes);
    // The connection is gone, however it ended (the slot may already hold the next one).
    void connectionEnded(ConnectionSlot* slot);

private:
    enum class State { Free, Connected, Closing };

    void onReadable();
    void onWritable();
    // Writes what waits until the network takes no more; false when the
    // connection failed (its end is then reported on a later turn).
    bool writeWaiting();
    void setWriteWatch(bool on);
    void failLater();
    void finishCloseLater();
    void finishClose();
    void release();
    void dropForOverflow(qint64 waitingBytes);

    int index_;
    State state_ = State::Free;
    int descriptor_ = -1;
    QSocketNotifier readNotifier_{QSocketNotifier::Read};
    QSocketNotifier writeNotifier_{QSocketNotifier::Write};
    QByteArray out_;
    qsizetype outSent_ = 0; // the front of out_ already taken by the network
    bool corked_ = false;
    bool inputEnded_ = false; // the client said it sends no more: nothing is left to read
    QString remoteAddress_;
    quint16 remotePort_ = 0;
    quint64 acceptOrder_ = 0;
    std::optional<QString> loginTag_;
    bool loggedInOnce_ = false;
    MessageFramer framer_;
    quint64 connectionId_ = 0;
    bool holding_ = false;
    QList<QByteArray> held_;
    int wrongPasswords_ = 0;
    int loginTimeoutMs_ = 0;
    qint64 maxPendingBytes_ = 16 * 1024 * 1024;
    QTimer loginTimer_;
    QTimer closeTimer_;
};

// Keep-alive (a silent pad is found within about 90 s) and no delay for
// replies. Set once on the listening socket, every accepted connection has
// them from the start, without a system call of its own.
bool setClientSocketOptions(qintptr descriptor);

} // namespace tcpsrv
