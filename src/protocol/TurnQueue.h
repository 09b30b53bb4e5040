#pragma once

#include "base/ErrorRecord.h"

#include <QObject>

#include <deque>
#include <functional>

namespace tcpsrv {

// Work of the service thread taken up one item per turn of its event loop,
// in the order it was queued. Between two items the loop reads every
// connection that has something to say, so a request that only needs an
// answer (an order's acknowledgement, an echo) is not kept waiting behind
// all the orders that came before it. Items run on the service thread like
// any command, never two at once. The queue is the boundary of its items:
// an item hands back the failures it met, and the queue writes one error
// entry for each, and one for a fault that escapes it.
class TurnQueue : public QObject {
    Q_OBJECT
public:
    // One item of work: the failures it met, each labelled with the routine
    // that failed (unlabelled ones are written under the queue's label).
    using Work = std::function<OpErrors()>;

    // label names the queue in the error entry of an item that throws.
    explicit TurnQueue(QString label, QObject* parent = nullptr);
    ~TurnQueue() override;

    void enqueue(Work work);
    qsizetype waiting() const { return static_cast<qsizetype>(items_.size()); }
    // Runs everything still waiting, now (the service is stopping: what was
    // acknowledged is stored before it goes).
    void drain();

private:
    void runNext();
    void runOne(Work& work);
    void schedule();

    QString label_;
    std::deque<Work> items_;
    bool scheduled_ = false;
};

} // namespace tcpsrv
