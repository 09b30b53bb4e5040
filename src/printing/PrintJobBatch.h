#pragma once

#include "printing/PrintJobQueue.h"

namespace tcpsrv {

// The print jobs of one order or return, written inside its transaction:
// none is announced to the spooler before the transaction is committed, and
// a job row that could not be written is known, so the caller can roll the
// whole thing back. Ending the batch without committed() announces nothing.
class PrintJobBatch {
public:
    explicit PrintJobBatch(PrintJobQueue& queue) : queue_(queue), failedAtStart_(queue.failedSubmits()) {
        queue_.hold();
    }
    ~PrintJobBatch() { end(false); }
    PrintJobBatch(const PrintJobBatch&) = delete;
    PrintJobBatch& operator=(const PrintJobBatch&) = delete;

    // A job of this batch could not be written to the job table.
    bool jobLost() const { return queue_.failedSubmits() != failedAtStart_; }
    // The transaction holding the jobs is committed: wake the spooler.
    void committed() { end(true); }

private:
    void end(bool committed) {
        if (ended_) return;
        ended_ = true;
        queue_.release(committed);
    }

    PrintJobQueue& queue_;
    quint64 failedAtStart_;
    bool ended_ = false;
};

} // namespace tcpsrv
