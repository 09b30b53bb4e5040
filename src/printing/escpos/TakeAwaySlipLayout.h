#pragma once

#include <QString>

namespace tcpsrv {

class EscPosWriter;

// The take-away number slip the customer keeps: table name and sequence in
// big print, the order time and the business date. Job start to cut.
void writeTakeAwaySlip(EscPosWriter& out, const QString& tblName, const QString& tblSeq,
                       const QString& orderTime, const QString& businessDate);

} // namespace tcpsrv
