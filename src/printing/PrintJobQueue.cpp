/*
 * Writes print jobs to the job table and wakes the spooler, unless a hold defers that wake-up
 * until release.
 */
#include "printing/PrintJobQueue.h"

#include "base/ProcessSettings.h"
#include "base/SystemNames.h"
#include "db/PrintJobTable.h"

namespace tcpsrv {

QString localPrintServerId() {
    return printServerId(processSettings().IniFile, machineName(), processSettings().Folder);
}

// A job with no server id is assigned to this machine's print server before it is inserted.
bool PrintJobQueue::submit(PrintJob& job, OpError* error) {
    if (job.serverId.isEmpty()) job.serverId = localPrintServerId();
    if (!insertPrintJob(db_, job, error)) {
        // Each failed insert bumps the counter that PrintJobBatch compares with its starting
        // value.
        ++failedSubmits_;
        return false;
    }
    // While any hold is open, the wake-up is only remembered, not sent.
    if (holds_ > 0)
        heldJobs_ = true;
    else if (wakeUp_)
        wakeUp_();
    return true;
}

void PrintJobQueue::hold() {
    ++holds_;
}

// Holds nest, and only the last release acts; a release with no hold is ignored. The remembered
// jobs are forgotten either way, and the spooler is woken only when the outermost release is
// committed.
void PrintJobQueue::release(bool committed) {
    if (holds_ == 0) return;
    if (--holds_ > 0) return;
    const bool announce = heldJobs_ && committed;
    heldJobs_ = false;
    if (announce && wakeUp_) wakeUp_();
}

} // namespace tcpsrv
