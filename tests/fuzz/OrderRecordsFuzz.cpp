// libFuzzer target for the order records a terminal sends: the ORDERB
// request (header and item records), the RTNODR return request and the
// UPDPOD pending order. Each field ends up in an INSERT as text, number or
// date; every statement built from them must keep the shape of one row of
// literals.
#include "FuzzCheck.h"

#include "db/SqlLiterals.h"
#include "orders/ItemReturn.h"
#include "orders/OrderSubmission.h"
#include "orders/PendingOrderUpload.h"
#include "orders/RecordWriter.h"
#include "text/Big5.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QSet>

#include <cstddef>
#include <cstdint>

using namespace tcpsrv;
using namespace tcpsrv::fuzz;

namespace {

// Passed to buildInsertSql as the date expression and accepted by insertValues as an extra value
// alongside literals.
const QString kServerDate = QStringLiteral("CURRENT_TIMESTAMP");

// The field as each kind of column writes it, in one INSERT.
void checkField(const QString& field) {
    // Allows an optional minus sign, digits and an optional fraction; a plus sign or an exponent
    // fails.
    static const QRegularExpression plainNumber(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    const QString number = SqlNumber(field);
    check(plainNumber.match(number).hasMatch(), "a number column gets a plain decimal",
          [&] { return QString(field + QStringLiteral(" -> ") + number); });
    // One INSERT with a text, number, date and null column, all fed the same field, plus the date
    // value, so five values are expected.
    const QString sql = buildInsertSql(QStringLiteral("ORDERI"),
                                       {{"Remark", ColumnKind::Text, field},
                                        {"Qty", ColumnKind::Number, field},
                                        {"OrderDate", ColumnKind::Date, field},
                                        {"UpdDate", ColumnKind::Null, field}},
                                       kServerDate, QStringLiteral("'"));
    const QStringList values = insertValues(sql, {kServerDate});
    check(values.size() == 5, "an INSERT has one value per column and the date",
          [&] { return QString(sql); });
    // Text keeps what it said, apart from the blanks trimmed at its ends.
    QString text = values[0].mid(1, values[0].size() - 2);
    text.replace(QLatin1String("''"), QLatin1String("'"));
    check(field.contains(text), "a text column keeps the field's text",
          [&] { return QString(field + QStringLiteral(" -> ") + text); });
}

// The fields of every request, each checked once.
QSet<QString> fieldsSeen;

// fieldsSeen skips fields already checked in this input, so a field repeated across records costs
// one check.
void checkFields(const QStringList& fields) {
    for (const QString& field : fields) {
        if (!fieldsSeen.contains(field)) checkField(field);
        fieldsSeen.insert(field);
    }
}

// Counts tabs plus one: an empty record counts as one field, and "a\tb" counts as two.
qsizetype fieldCount(const QString& record) {
    return record.count(u'\t') + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fromBig5(QByteArrayView(data, static_cast<qsizetype>(size)));
    // Records are split on ';', and the first record is the header.
    const QStringList records = text.split(u';');
    // fieldsSeen is cleared so each input checks its own fields.
    fieldsSeen.clear();

    // ORDERB.
    const Expected<OrderSubmission> order = parseOrderSubmission(text);
    // Records that isEmptyOrderRecord accepts need no fields; every other item needs
    // kOrderItemFields.
    bool itemsComplete = true;
    for (const QString& record : records.mid(1)) {
        if (!isEmptyOrderRecord(record) && fieldCount(record) < kOrderItemFields) itemsComplete = false;
    }
    check(bool(order) == (fieldCount(records.first()) >= kOrderHeaderFields && itemsComplete),
          "an order is taken exactly when its header and every item have their fields",
          [&] { return QString(text); });
    if (order) {
        const OrderHeaderFields& h = order->header;
        // Empty records still count as items, so the item count is every record after the header.
        check(order->items.size() == records.size() - 1, "every record after the header is an item",
              [&] { return QString(text); });
        checkFields({h.areaNo, h.tblNo, h.tblName, h.custTotal, h.amount, h.userID, h.posID});
        (void)tableNumberingCode(h.areaNo, h.tblNo);
        for (const QString& record : order->items) {
            if (!isEmptyOrderRecord(record)) checkFields(record.split(u'\t'));
        }
    }

    // RTNODR.
    const Expected<ReturnRequest> giveBack = parseReturnRequest(text);
    // The return request counts tab fields across the whole text, semicolons included.
    check(bool(giveBack) == (fieldCount(text) >= 4), "a return is taken exactly when it has four fields",
          [&] { return QString(text); });
    if (giveBack) {
        // isOneLiteral accepts quoted text, numbers and NULL; ruling out a leading quote leaves a
        // number or NULL.
        check(isOneLiteral(giveBack->rno) && !giveBack->rno.startsWith(u'\''),
              "the returned row's number is a plain number", [&] { return QString(giveBack->rno); });
        checkFields({giveBack->userID, giveBack->remark});
    }

    // UPDPOD.
    const Expected<PendingOrder> pending = parsePendingOrder(text);
    bool pendingComplete = true;
    qsizetype pendingItems = 0;
    // Unlike ORDERB, empty records are skipped here, and each remaining one must have 9 fields.
    for (const QString& record : records.mid(1)) {
        if (record.isEmpty()) continue;
        ++pendingItems;
        if (fieldCount(record) < 9) pendingComplete = false;
    }
    check(bool(pending) == (fieldCount(records.first()) >= 3 && pendingComplete),
          "a pending order is taken exactly when its header and every item have their fields",
          [&] { return QString(text); });
    if (pending) {
        check(pending->items.size() == pendingItems, "every non-empty record is a pending item",
              [&] { return QString(text); });
        checkFields({pending->sourceID, pending->shipDate, pending->serial,
                     PendingOrderUpload::orderNumber(QDate(2024, 1, 5), pending->sourceID, pending->serial)});
        for (const QStringList& item : pending->items)
            checkFields(item);
    }
    return 0;
}
