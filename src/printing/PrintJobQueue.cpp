#include "printing/PrintJobQueue.h"

#include "base/ProcessSettings.h"
#include "base/SystemNames.h"
#include "db/PrintJobTable.h"

namespace tcpsrv {

QString localPrintServerId() {
    return printServerId(processSettings().IniFile, machineName(), processSettings().Folder);
}

bool PrintJobQueue::submit(PrintJob& job, OpError* error) {
    if (job.serverId.isEmpty()) job.serverId = localPrintServerId();
    if (!insertPrintJob(db_, job, error)) return false;
    if (wakeUp_) wakeUp_();
    return true;
}

} // namespace tcpsrv
