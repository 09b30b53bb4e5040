/*
 * Splits an ORDERB request into its header and item records, checks their field counts, and
 * derives a table's numbering code from its area and table numbers.
 */
#include "orders/OrderSubmission.h"

#include "text/Blanks.h"
#include "text/NumberFormat.h"
#include "text/NumericText.h"

namespace tcpsrv {

bool isEmptyOrderRecord(const QString& record) {
    // Only blanks: a record of tabs is fields, and must have all of them.
    return trimBlanks(record).isEmpty();
}

Expected<OrderSubmission> parseOrderSubmission(const QString& data) {
    // Split always yields at least one element, even for empty data, so first() is safe.
    const QStringList records = data.split(QLatin1Char(';'));
    const QStringList h = records.first().split(QLatin1Char('\t'));
    if (h.size() < kOrderHeaderFields)
        return OpError{
            ErrNo::InvalidCall,
            QStringLiteral("order header has %1 fields, %2 needed").arg(h.size()).arg(kOrderHeaderFields)};
    OrderSubmission submission;
    submission.header = OrderHeaderFields{h[0], h[1], h[2], h[3], h[4], h[5], h[6]};
    // Blank records are kept so that each record's index still gives its ListNo.
    submission.items = records.mid(1);
    for (qsizetype i = 0; i < submission.items.size(); ++i) {
        const QString& record = submission.items[i];
        if (isEmptyOrderRecord(record)) continue;
        // Counting tabs gives the field count without splitting; "a\tb" counts 2.
        const qsizetype fields = record.count(QLatin1Char('\t')) + 1;
        if (fields < kOrderItemFields)
            return OpError{ErrNo::InvalidCall, QStringLiteral("order item %1 has %2 fields, %3 needed")
                                                   .arg(i + 1)
                                                   .arg(fields)
                                                   .arg(kOrderItemFields)};
    }
    return submission;
}

QString tableNumberingCode(const QString& areaNo, const QString& tblNo) {
    // Each number is padded to at least two digits by the "00" pattern, so the code grows past
    // four digits once a number reaches 100.
    return formatNumber(numericValue(areaNo), QStringLiteral("00")) +
           formatNumber(numericValue(tblNo), QStringLiteral("00"));
}

} // namespace tcpsrv
