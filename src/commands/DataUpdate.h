#pragma once

#include "base/ErrorRecord.h"
#include "commands/MenuFile.h"

#include <QString>

namespace tcpsrv {

struct ReplyContext;

// UPDDAT: data is six skipped characters, then the path of a section file
// (the form DDMENU writes). Each section's table is emptied and refilled
// from the file in one transaction, so a failing section leaves its table
// as it was; sections before it stay applied. After the last section the
// update is recorded in the audit log (progId, "UPDMenu"), the reply is
// sent and the file is deleted; a file that failed is kept. The failures
// go to errors, under "fmTCPSrv_MsgUPDDAT", for the command's boundary.
bool MsgUPDDAT(ReplyContext& c, const ClientPathResolver& resolve, const QString& progId, OpErrors& errors);

} // namespace tcpsrv
