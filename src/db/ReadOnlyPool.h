#pragma once

#include "db/QueryTicket.h"

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <deque>
#include <memory>
#include <vector>

class QThread;

namespace tcpsrv {

// A few worker threads, each with read-only connections of its own (opened
// on that thread, on first use), that run read-only queries off the service
// thread. A job waits in line until a worker is free; its reply comes back
// through its ticket. Anything that writes stays on the service thread.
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

    int workerCount() const { return static_cast<int>(threads_.size()); }

private:
    struct Pending {
        QueryJob job;
        QueryTicketPtr ticket;
    };
    void workerLoop();
    bool take(Pending* next);

    const QString mainString_;
    const QString menuString_;
    QMutex mutex_;
    QWaitCondition ready_;
    std::deque<Pending> queue_;
    std::vector<QueryTicketPtr> running_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<QThread>> threads_;
};

} // namespace tcpsrv
