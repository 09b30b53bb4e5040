#include "protocol/ConnectionSlot.h"

#include "text/Big5.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace tcpsrv {

QString displayAddress(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

ConnectionSlot::ConnectionSlot(int index, qsizetype maxMessageBytes, QObject* parent)
    : QObject(parent), index_(index), framer_(maxMessageBytes) {}

ConnectionSlot::~ConnectionSlot() { closeSilently(); }

bool ConnectionSlot::isConnected() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

QString ConnectionSlot::logKind() const {
    return remoteAddress_ + QLatin1Char('(') + QString::number(index_) + QLatin1Char(')');
}

bool ConnectionSlot::send(const QString& text) {
    if (!isConnected()) return false;
    const QByteArray bytes = toBig5(text);
    return socket_->write(bytes) == bytes.size();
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
    framer_.clear();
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
        QMetaObject::invokeMethod(this, [this, taken] {
            if (socket_ == taken && taken->bytesAvailable() > 0) emit bytesArrived(this, taken->readAll());
        }, Qt::QueuedConnection);
    if (taken->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(this, [this, taken] {
            if (socket_ != taken) return;
            release();
            emit closedByClient(this);
        }, Qt::QueuedConnection);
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
    ++connectionId_;
}

void ConnectionSlot::closeSilently() {
    if (!socket_) return;
    QTcpSocket* socket = socket_;
    socket->disconnect(this);
    socket->abort();
    release();
}

void ConnectionSlot::flush(int waitMs) {
    if (!socket_) return;
    socket_->flush();
    if (socket_->bytesToWrite() > 0) socket_->waitForBytesWritten(waitMs);
}

} // namespace tcpsrv
