// The take-away number slip of the receipt-printer form.
#include "printing/ReceiptPrinter.h"

#include "host/ServiceValues.h"
#include "logs/ErrorLog.h"
#include "printing/EscPosWriter.h"
#include "printing/TakeAwaySlipLayout.h"

namespace tcpsrv {

bool ReceiptPrinter::TM_LPTtogo(const QString& pvTblName, const QString& pvTblSeq, const QString& pvOrderTime,
                                const QString& pvLPTport) {
    const QString label = QStringLiteral("frmTM88II_TM_LPTtogo");
    // runRawJob loads the form settings once, opens the port and composes the slip inside a
    // guarded job. A port that fails to open returns false before the slip is written.
    return runRawJob(label, pvLPTport, [&](EscPosWriter& out) {
        // The printed date is the business date from the service values, not the order time.
        writeTakeAwaySlip(out, pvTblName, pvTblSeq, pvOrderTime, serviceValues().OpDate);
        return true;
    });
}

} // namespace tcpsrv
