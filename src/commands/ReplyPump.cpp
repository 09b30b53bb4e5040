/*
 * Moves a query ticket's output onto one client connection on the service thread. Pieces from the
 * ticket are written to the slot. The slot's bytesWritten reports are passed to the ticket's gate
 * as drained bytes. A single-shot stall timer runs while bytes are still waiting. The ticket
 * finishing, the connection ending, or a stall all lead to deleteWhenIdle, which cuts the pump's
 * signal links and schedules its deletion. The destructor cancels the gate in every case.
 */
#include "commands/ReplyPump.h"

#include "logs/ErrorLog.h"
#include "protocol/ConnectionSlot.h"

namespace tcpsrv {

ReplyPump::ReplyPump(ConnectionSlot* slot, QueryTicketPtr ticket, std::chrono::milliseconds stallLimit)
    : QObject(slot), slot_(slot), connectionId_(slot->connectionId()), ticket_(std::move(ticket)) {
    stall_.setSingleShot(true);
    stall_.setInterval(stallLimit);
    connect(&stall_, &QTimer::timeout, this, &ReplyPump::onStalled);
    connect(ticket_.get(), &QueryTicket::piece, this, &ReplyPump::write);
    connect(ticket_.get(), &QueryTicket::finished, this, &ReplyPump::onFinished);
    // Write reports that arrive after the connection changed or closed are ignored.
    connect(slot, &ConnectionSlot::bytesWritten, this, [this](ConnectionSlot*, qint64 bytes) {
        if (present()) onWritten(bytes);
    });
    connect(slot, &ConnectionSlot::connectionEnded, this, &ReplyPump::onGone);
}

ReplyPump::~ReplyPump() {
    // Whatever is still running for this client has no one to go to.
    if (ticket_) ticket_->gate().cancel();
}

bool ReplyPump::present() const {
    return slot_ && slot_->connectionId() == connectionId_ && slot_->isConnected();
}

qint64 ReplyPump::waiting() const {
    return present() ? slot_->bytesToWrite() : 0;
}

void ReplyPump::write(const QByteArray& bytes) {
    if (!present()) {
        onGone();
        return;
    }
    slot_->sendBytes(bytes);
    // Writes start the timer only if bytes stay buffered and it is not already running. Only the
    // progress reported in onWritten restarts it.
    if (!stall_.isActive() && waiting() > 0) stall_.start();
}

void ReplyPump::onWritten(qint64 bytes) {
    ticket_->gate().drained(bytes);
    if (waiting() > 0) {
        stall_.start(); // progress: the limit counts from here
        return;
    }
    stall_.stop();
    // When the ticket has finished and nothing is left to send, the pump deletes itself.
    if (done_) deleteWhenIdle();
}

void ReplyPump::onFinished(bool ok, const QString& failure) {
    done_ = true;
    emit finished(ok, failure);
    // If output is still waiting, deletion is left to onWritten once the output has drained.
    if (waiting() == 0) deleteWhenIdle();
}

void ReplyPump::onStalled() {
    // A timeout with nothing waiting does nothing.
    if (waiting() == 0) return;
    ticket_->gate().cancel();
    QuietError(QStringLiteral("ReplyPump"),
               OpError{ErrNo::FileAccess,
                       QStringLiteral("The client at %1 took nothing for %2 s while its reply waited; "
                                      "the connection was closed.")
                           .arg(slot_->remoteAddress())
                           .arg(stall_.interval() / 1000.0)});
    // The worker is cancelled and the stall logged before the connection is closed and the pump
    // removed.
    emit cutOff();
    slot_->closeNow();
    deleteWhenIdle();
}

void ReplyPump::onGone() {
    ticket_->gate().cancel();
    stall_.stop();
    deleteWhenIdle();
}

void ReplyPump::deleteWhenIdle() {
    // Cutting the links first keeps later pieces and write reports from reaching a pump that is
    // about to be deleted.
    disconnect(ticket_.get(), nullptr, this, nullptr);
    if (slot_) disconnect(slot_, nullptr, this, nullptr);
    stall_.stop();
    deleteLater();
}

} // namespace tcpsrv
