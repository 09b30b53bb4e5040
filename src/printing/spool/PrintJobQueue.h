#pragma once

#include "base/ErrorRecord.h"
#include "base/Expected.h"

#include <QString>

#include <functional>

namespace tcpsrv {

class DbConnection;
struct PrintJob;

// This server's name in the job table, from the process settings: INI
// [PARAM] "ServerId", else the machine name and the home folder.
QString localPrintServerId();

// Where composed jobs go: a row of the job table, written on the service's
// connection before the entry point reports success, then the spooler is
// told there is work.
class PrintJobQueue {
public:
    explicit PrintJobQueue(DbConnection& db) : db_(db) {}

    // The spooler's wake-up; empty when none runs in this process (its poll
    // of the table, or another server's, finds the job).
    void setWakeUp(std::function<void()> wakeUp) { wakeUp_ = std::move(wakeUp); }

    // Writes the job for this server (state queued) and sets its id.
    Expected<void> submit(PrintJob& job);

    // While held, jobs written inside the connection's open transaction are
    // not announced: the spooler could not see them yet, and they vanish if
    // the transaction is rolled back. release() tells the spooler once, and
    // only when the jobs were committed. Used through PrintJobBatch.
    void hold();
    void release(bool committed);

    DbConnection& connection() { return db_; }

private:
    DbConnection& db_;
    std::function<void()> wakeUp_;
    int holds_ = 0;
    bool heldJobs_ = false;
};

} // namespace tcpsrv
