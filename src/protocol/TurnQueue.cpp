#include "protocol/TurnQueue.h"

#include "logs/ErrorLog.h"

#include <exception>

namespace tcpsrv {

TurnQueue::TurnQueue(QString label, QObject* parent) : QObject(parent), label_(std::move(label)) {}

TurnQueue::~TurnQueue() {
    drain();
}

void TurnQueue::enqueue(Work work) {
    items_.push_back(std::move(work));
    schedule();
}

// A queued call is taken up on the loop's next turn, after it has looked at
// the sockets; calls queued while it runs wait for the turn after.
void TurnQueue::schedule() {
    if (scheduled_ || items_.empty()) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(this, &TurnQueue::runNext, Qt::QueuedConnection);
}

void TurnQueue::runNext() {
    scheduled_ = false;
    if (items_.empty()) return;
    Work work = std::move(items_.front());
    items_.pop_front();
    runOne(work);
    schedule();
}

void TurnQueue::drain() {
    while (!items_.empty()) {
        Work work = std::move(items_.front());
        items_.pop_front();
        runOne(work);
    }
}

// The item's failures are written here, and what escapes it; the queue goes
// on with the next.
void TurnQueue::runOne(Work& work) {
    try {
        writeErrorEntries(work(), label_);
    } catch (const std::exception& e) {
        QuietError(label_, OpError{ErrNo::InvalidCall, QString::fromLocal8Bit(e.what())});
    } catch (...) {
        QuietError(label_, OpError{ErrNo::InvalidCall, QStringLiteral("unknown fault")});
    }
}

} // namespace tcpsrv
