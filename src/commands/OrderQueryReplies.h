#pragma once

#include "base/Expected.h"

#include <QString>

namespace tcpsrv {

struct ReplyContext;

// QRYODR: the item lines of the open, unbilled orders of the table named by
// the data, in order and submission order, as one message, then the
// ";RECORD_" + count message. openDate is the business date kept by the
// start of service (empty: only items still without a closing date).
bool MsgQryOrder(ReplyContext& c, const QString& openDate);

// QSTORE: the shop view of the business day given as data: takings,
// expenditure, takings per shift, the unbilled amount, the expected revenue,
// guests and seat occupancy, amounts in the shop's amount format.
bool StoreView(ReplyContext& c);

// The report text of StoreView, for the day's date literal, or the failure
// of the statement that stopped it.
Expected<QString> storeViewText(ReplyContext& c, const QString& dateLiteral);

} // namespace tcpsrv
