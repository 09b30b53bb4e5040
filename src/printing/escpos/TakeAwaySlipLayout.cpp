/*
 * Writes the take-away number slip as one ESC/POS job: the table name in big print, the order
 * time, the sequence in big print above a 20-dash underline indented 13 spaces, then the business
 * date in angle brackets. The job ends with jobEnd(5).
 */
#include "printing/escpos/TakeAwaySlipLayout.h"

#include "printing/escpos/EscPos.h"
#include "printing/escpos/EscPosWriter.h"

namespace tcpsrv {

void writeTakeAwaySlip(EscPosWriter& out, const QString& tblName, const QString& tblSeq,
                       const QString& orderTime, const QString& businessDate) {
    out.jobStart();
    out.control(EscPos::sizeBig());
    out.line(QStringLiteral("  <號碼單> ") + tblName);
    out.control(EscPos::sizeNormal());
    out.line();
    out.line(QStringLiteral("  點單時間:") + orderTime);
    // The explicit CRLF adds an extra blank line before the big sequence number.
    out.line(QStringLiteral("\r\n"));
    out.control(EscPos::sizeBig());
    out.line(QStringLiteral("        序號: ") + tblSeq);
    out.control(EscPos::sizeNormal());
    out.line(QString(13, QLatin1Char(' ')) + QString(20, QLatin1Char('-')));
    out.line();
    out.line(QStringLiteral("  <") + businessDate + QStringLiteral(">"));
    out.jobEnd(5);
}

} // namespace tcpsrv
