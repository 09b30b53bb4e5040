#include "commands/ReplyPump.h"

#include "logs/ErrorLog.h"

#include <QAbstractSocket>
#include <QHostAddress>

namespace tcpsrv {

ReplyPump::ReplyPump(QAbstractSocket* socket, QueryTicketPtr ticket, std::chrono::milliseconds stallLimit)
    : QObject(socket), socket_(socket), ticket_(std::move(ticket)) {
    stall_.setSingleShot(true);
    stall_.setInterval(stallLimit);
    connect(&stall_, &QTimer::timeout, this, &ReplyPump::onStalled);
    connect(ticket_.get(), &QueryTicket::piece, this, &ReplyPump::write);
    connect(ticket_.get(), &QueryTicket::finished, this, &ReplyPump::onFinished);
    connect(socket, &QAbstractSocket::bytesWritten, this, &ReplyPump::onWritten);
    connect(socket, &QAbstractSocket::disconnected, this, &ReplyPump::onGone);
}

ReplyPump::~ReplyPump() {
    // Whatever is still running for this client has no one to go to.
    if (ticket_) ticket_->gate().cancel();
}

void ReplyPump::write(const QByteArray& bytes) {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
        onGone();
        return;
    }
    socket_->write(bytes);
    if (!stall_.isActive()) stall_.start();
}

void ReplyPump::onWritten(qint64 bytes) {
    ticket_->gate().drained(bytes);
    if (socket_ && socket_->bytesToWrite() > 0) {
        stall_.start(); // progress: the limit counts from here
        return;
    }
    stall_.stop();
    if (done_) deleteWhenIdle();
}

void ReplyPump::onFinished(bool ok, const QString& failure) {
    done_ = true;
    emit finished(ok, failure);
    if (!socket_ || socket_->bytesToWrite() == 0) deleteWhenIdle();
}

void ReplyPump::onStalled() {
    if (!socket_ || socket_->bytesToWrite() == 0) return;
    ticket_->gate().cancel();
    QuietError(QStringLiteral("ReplyPump"),
               OpError{ErrNo::FileAccess,
                       QStringLiteral("The client at %1 took nothing for %2 s while its reply waited; "
                                      "the connection was closed.")
                           .arg(socket_->peerAddress().toString())
                           .arg(stall_.interval() / 1000.0)});
    emit cutOff();
    socket_->abort();
    deleteWhenIdle();
}

void ReplyPump::onGone() {
    ticket_->gate().cancel();
    stall_.stop();
    deleteWhenIdle();
}

void ReplyPump::deleteWhenIdle() {
    disconnect(ticket_.get(), nullptr, this, nullptr);
    if (socket_) disconnect(socket_, nullptr, this, nullptr);
    stall_.stop();
    deleteLater();
}

} // namespace tcpsrv
