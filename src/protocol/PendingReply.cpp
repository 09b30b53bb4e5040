/*
 * Implements the deferred reply. The constructor holds the slot's later messages; the first of
 * succeed, fail, abandon or the destructor ends the reply and releases them once. fail sends the
 * failure envelope before releasing.
 */
#include "protocol/PendingReply.h"

#include "protocol/ConnectionSlot.h"
#include "protocol/Envelope.h"

namespace tcpsrv {

PendingReply::PendingReply(ConnectionSlot& slot, QString header, QString failureCode)
    : slot_(&slot), connectionId_(slot.connectionId()), header_(std::move(header)),
      failureCode_(std::move(failureCode)) {
    slot.holdMessages();
}

PendingReply::~PendingReply() {
    // A reply dropped before any ending still sends the failure envelope, so the held messages are
    // freed.
    if (!finished_) fail(QStringLiteral("作業中斷"));
}

bool PendingReply::clientPresent() const {
    return slot_ && slot_->connectionId() == connectionId_ && slot_->isConnected();
}

qint64 PendingReply::waitingOutputBytes() const {
    return clientPresent() ? slot_->bytesToWrite() : 0;
}

bool PendingReply::send(const QString& text) {
    return !finished_ && clientPresent() && slot_->send(text);
}

void PendingReply::succeed() {
    if (finished_) return;
    finish();
}

void PendingReply::fail(const QString& failure) {
    if (finished_) return;
    send(envelope(header_, failureCode_, kNoCount, failure));
    finish();
}

void PendingReply::abandon() {
    if (finished_) return;
    finish();
}

void PendingReply::finish() {
    finished_ = true;
    // Release only while the slot carries the connection id taken at construction; a slot reused
    // by another connection is left alone.
    if (slot_ && slot_->connectionId() == connectionId_) slot_->releaseMessages();
}

} // namespace tcpsrv
