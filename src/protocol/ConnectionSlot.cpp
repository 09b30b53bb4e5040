#include "protocol/ConnectionSlot.h"

#include "text/Big5.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tcpsrv {

bool setClientSocketOptions(qintptr descriptor) {
    const int fd = static_cast<int>(descriptor);
    // A pad that vanished without a close (battery out, out of range) is
    // found within about 90 seconds of silence, and its slot is freed.
    const int on = 1, idle = 60, interval = 10, probes = 3;
    // A pad sends a request and waits for every reply: with Nagle's rule a
    // reply written behind one still unacknowledged (ORDERB's answer behind
    // its acknowledgement, a result behind its first piece) waited for the
    // pad's delayed ACK, 40 ms each time.
    return setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

QString displayAddress(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

namespace {

constexpr int kCloseGraceMs = 5000;

} // namespace

ConnectionSlot::ConnectionSlot(int index, qsizetype maxMessageBytes, QObject* parent)
    : QObject(parent), index_(index), framer_(maxMessageBytes) {
    loginTimer_.setSingleShot(true);
    connect(&loginTimer_, &QTimer::timeout, this, [this] {
        if (isConnected() && !loginTag_) emit loginTimedOut(this);
    });
}

void ConnectionSlot::setLoginTag(std::optional<QString> tag) {
    if (tag) loginTimer_.stop();
    loginTag_ = std::move(tag);
}

ConnectionSlot::~ConnectionSlot() {
    closeSilently();
}

bool ConnectionSlot::isConnected() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

QString ConnectionSlot::logKind() const {
    return remoteAddress_ + QLatin1Char('(') + QString::number(index_) + QLatin1Char(')');
}

bool ConnectionSlot::send(const QString& text) {
    if (!isConnected()) return false;
    const QByteArray bytes = toBig5(text);
    if (socket_->write(bytes) != bytes.size()) return false;
    const qint64 waiting = socket_->bytesToWrite();
    if (maxPendingBytes_ > 0 && waiting > maxPendingBytes_) {
        dropForOverflow(waiting);
        return false;
    }
    return true;
}

// A client that sends but does not read would have the server keep its
// replies without end: past the cap its connection goes, the others stay.
void ConnectionSlot::dropForOverflow(qint64 waitingBytes) {
    QTcpSocket* socket = socket_;
    socket->disconnect(this);
    socket->abort();
    release();
    emit outputOverflow(this, waitingBytes);
    emit closedByClient(this);
}

void ConnectionSlot::closeAfterReply() {
    if (!isConnected()) return;
    QTcpSocket* socket = socket_;
    socket->disconnectFromHost();
    // A client that does not read what is left does not hold the slot either.
    QTimer::singleShot(kCloseGraceMs, socket, [socket] { socket->abort(); });
}

qint64 ConnectionSlot::bytesToWrite() const {
    return socket_ ? socket_->bytesToWrite() : 0;
}

void ConnectionSlot::releaseMessages() {
    holding_ = false;
    emit messagesReleased(this);
}

void ConnectionSlot::attach(QTcpSocket* socket) {
    release();
    ++connectionId_;
    socket_ = socket;
    socket_->setParent(this);
    remoteAddress_ = displayAddress(socket->peerAddress());
    loginTag_.reset();
    wrongPasswords_ = 0;
    framer_.clear();
    // Keep-alive and no delay come with the socket from the listening one
    // (setClientSocketOptions).
    if (loginTimeoutMs_ > 0) loginTimer_.start(loginTimeoutMs_);
    connect(socket_, &QTcpSocket::readyRead, this, [this] {
        if (socket_) emit bytesArrived(this, socket_->readAll());
    });
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        release();
        emit closedByClient(this);
    });
    // The socket may have read its first bytes, or seen its close, while it
    // waited to be taken: hand those on as if they came now.
    QTcpSocket* taken = socket_;
    if (taken->bytesAvailable() > 0)
        QMetaObject::invokeMethod(
            this,
            [this, taken] {
                if (socket_ == taken && taken->bytesAvailable() > 0)
                    emit bytesArrived(this, taken->readAll());
            },
            Qt::QueuedConnection);
    if (taken->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(
            this,
            [this, taken] {
                if (socket_ != taken) return;
                release();
                emit closedByClient(this);
            },
            Qt::QueuedConnection);
}

void ConnectionSlot::release() {
    if (!socket_) return;
    QTcpSocket* socket = socket_;
    socket_ = nullptr;
    socket->disconnect(this);
    socket->deleteLater();
    framer_.clear();
    // A reply still pending for the old connection goes nowhere.
    holding_ = false;
    held_.clear();
    loginTimer_.stop();
    ++connectionId_;
}

void ConnectionSlot::closeSilently() {
    if (!socket_) return;
    QTcpSocket* socket = socket_;
    socket->disconnect(this);
    socket->abort();
    release();
}

void ConnectionSlot::sendNow() {
    if (socket_ && socket_->bytesToWrite() > 0) socket_->flush();
}

void ConnectionSlot::flush(int waitMs) {
    if (!socket_) return;
    socket_->flush();
    if (socket_->bytesToWrite() > 0) socket_->waitForBytesWritten(waitMs);
}

} // namespace tcpsrv
