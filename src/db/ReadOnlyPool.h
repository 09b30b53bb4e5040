#pragma once

#include "db/QueryTicket.h"

#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

class QThread;

namespace tcpsrv {

class ReadOnlyWorker;

// A few workers, each a QObject on a QThread of the pool's with read-only
// connections of its own (opened on that thread, on first use), that run
// read-only queries off the service thread. A job waits in line until a
// worker is free, and is handed to it as a queued call; its reply comes back
// through its ticket, and the worker's queued signal says it is free again.
// Anything that writes stays on the service thread. The pool is used on the
// thread that made it, which runs an event loop.
class ReadOnlyPool {
public:
    // menuConnectionString empty: the menu database is not available.
    ReadOnlyPool(const QString& mainConnectionString, const QString& menuConnectionString, int workers = 2);
    // Cancels the running replies and drops the waiting jobs, then stops
    // the workers.
    ~ReadOnlyPool();
    ReadOnlyPool(const ReadOnlyPool&) = delete;
    ReadOnlyPool& operator=(const ReadOnlyPool&) = delete;

    // Queues a job. The ticket lives on the calling thread; connect to it
    // before returning to the event loop.
    QueryTicketPtr submit(QueryJob job, qint64 outputLimit = OutputGate::kDefaultLimit);

    int workerCount() const { return static_cast<int>(workers_.size()); }

private:
    struct Pending {
        QueryJob job;
        QueryTicketPtr ticket;
    };
    struct Worker {
        std::unique_ptr<QThread> thread;
        ReadOnlyWorker* worker = nullptr; // lives on the thread, deleted there as it ends
        QueryTicketPtr running;           // the job's ticket while it runs
    };
    // Gives waiting jobs to free workers, oldest first. The free workers
    // take turns, so each one's connections are used (and a lost link found
    // and made again) in the quiet hours too, not first at the busiest.
    void handOut();

    QObject receiver_; // the pool's end of the workers' signals
    std::deque<Pending> queue_;
    std::vector<Worker> workers_;
    std::size_t nextWorker_ = 0; // the first asked at the next hand-out
};

} // namespace tcpsrv
