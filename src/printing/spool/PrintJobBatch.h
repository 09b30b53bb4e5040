#pragma once

#include "db/Transaction.h"
#include "printing/spool/PrintJobQueue.h"

namespace tcpsrv {

// The transaction of an order, a return or a single ticket, together with
// the print jobs written inside it: begun (or joined) on the queue's
// connection by the constructor, rolled back by the destructor unless
// commit() succeeded. No job is announced to the spooler before the
// transaction is committed, and a job row that could not be written is
// reported by the
// call that wrote it, so the caller can roll the whole thing back. A batch that joined
// an outer one announces nothing itself: the outer batch does, after its
// own commit.
class PrintJobBatch {
public:
    explicit PrintJobBatch(PrintJobQueue& queue) : queue_(queue), transaction_(queue.connection()) {
        queue_.hold();
    }
    ~PrintJobBatch() { end(false); } // before the transaction is rolled back
    PrintJobBatch(const PrintJobBatch&) = delete;
    PrintJobBatch& operator=(const PrintJobBatch&) = delete;

    // The transaction is there to work in; error() says why not.
    bool began() const { return transaction_.began(); }
    const OpError& error() const { return transaction_.error(); }

    // Commits the transaction, then wakes the spooler for the jobs written.
    Expected<void> commit() {
        Expected<void> committed = transaction_.commit();
        if (committed) end(true);
        return committed;
    }

private:
    void end(bool committed) {
        if (ended_) return;
        ended_ = true;
        queue_.release(committed);
    }

    PrintJobQueue& queue_;
    Transaction transaction_;
    bool ended_ = false;
};

} // namespace tcpsrv
