/*
 * Writes composed jobs into the job table and wakes the spooler, holding the wake-up back while
 * any batch holds the queue.
 */
#include "printing/spool/PrintJobQueue.h"

#include "base/ProcessSettings.h"
#include "base/SystemNames.h"
#include "db/PrintJobTable.h"

namespace tcpsrv {

QString localPrintServerId() {
    return printServerId(processSettings().IniFile, machineName(), processSettings().Folder);
}

Expected<void> PrintJobQueue::submit(PrintJob& job) {
    if (job.serverId.isEmpty()) job.serverId = localPrintServerId();
    OpError error;
    if (!insertPrintJob(db_, job, &error)) return error;
    // Only a job that was actually inserted triggers a wake-up.
    if (holds_ > 0)
        heldJobs_ = true;
    else if (wakeUp_)
        wakeUp_();
    return {};
}

void PrintJobQueue::hold() {
    ++holds_;
}

void PrintJobQueue::release(bool committed) {
    if (holds_ == 0) return;
    // Holds nest, so only the outermost release announces. A rollback drops the pending
    // announcement.
    if (--holds_ > 0) return;
    const bool announce = heldJobs_ && committed;
    heldJobs_ = false;
    if (announce && wakeUp_) wakeUp_();
}

} // namespace tcpsrv
