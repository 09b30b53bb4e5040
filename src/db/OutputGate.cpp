/*
 * Counts bytes a worker handed to the connection that the socket has not yet sent. The worker
 * blocks in waitForRoom while that count is at or above the limit, drained wakes it once the count
 * falls below, and cancel wakes it for good and runs the stored statement stopper.
 */
#include "db/OutputGate.h"

namespace tcpsrv {

bool OutputGate::waitForRoom() {
    QMutexLocker lock(&mutex_);
    while (!cancelled_ && waiting_ >= limit_) {
        held_ = true;
        room_.wait(&mutex_);
    }
    held_ = false;
    return !cancelled_;
}

void OutputGate::handedOver(qint64 bytes) {
    QMutexLocker lock(&mutex_);
    waiting_ += bytes;
}

void OutputGate::drained(qint64 bytes) {
    QMutexLocker lock(&mutex_);
    // Clamped at zero, so draining more than was recorded never leaves a negative count.
    waiting_ = std::max<qint64>(0, waiting_ - bytes);
    if (waiting_ < limit_) room_.wakeAll();
}

void OutputGate::cancel() {
    QMutexLocker lock(&mutex_);
    // Runs the stopper only on the first cancel; a stopper set after cancelling is run by
    // setStatementStopper instead.
    if (!cancelled_ && stop_) stop_();
    cancelled_ = true;
    room_.wakeAll();
}

void OutputGate::setStatementStopper(std::function<void()> stop) {
    QMutexLocker lock(&mutex_);
    stop_ = std::move(stop);
    if (cancelled_ && stop_) stop_();
}

bool OutputGate::cancelled() const {
    QMutexLocker lock(&mutex_);
    return cancelled_;
}

bool OutputGate::workerHeld() const {
    QMutexLocker lock(&mutex_);
    return held_;
}

qint64 OutputGate::waiting() const {
    QMutexLocker lock(&mutex_);
    return waiting_;
}

} // namespace tcpsrv
