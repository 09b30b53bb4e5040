/*
 * Widens an RNo range row by row and writes it as SQL bounds, inline or as bound arguments. An
 * absent range adds no condition at all.
 */
#include "db/RequestItems.h"

namespace tcpsrv {

using namespace Qt::StringLiterals;

void RequestItems::add(qint64 rno) {
    // The first row sets both ends, since the empty default (0, -1) would otherwise hold first at
    // 0.
    if (isEmpty()) {
        first = rno;
        last = rno;
        return;
    }
    first = qMin(first, rno);
    last = qMax(last, rno);
}

QString RequestItems::condition(const QString& prefix) const {
    if (isEmpty()) return u"   AND 1 = 0"_s;
    return u"   AND "_s + prefix + u"RNo >= "_s + QString::number(first) + u"   AND "_s + prefix +
           u"RNo <= "_s + QString::number(last);
}

QString RequestItems::boundCondition(SqlArgs* args, const QString& prefix) const {
    if (isEmpty()) return u"   AND 1 = 0"_s;
    // Appends first and then last, in the order of the two "?".
    args->append({sqlNumber(first), sqlNumber(last)});
    return u"   AND "_s + prefix + u"RNo >= ?   AND "_s + prefix + u"RNo <= ?"_s;
}

QString requestRowsBoundCondition(const RequestRows& rows, SqlArgs* args, const QString& prefix) {
    return rows ? rows->boundCondition(args, prefix) : QString();
}

QString requestRowsCondition(const RequestRows& rows, const QString& prefix) {
    return rows ? rows->condition(prefix) : QString();
}

} // namespace tcpsrv
