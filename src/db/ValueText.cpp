/*
 * Turns one database field into text, either for a SELECT reply row or for a menu section file,
 * choosing the form by the column's type code and the value's own type. Both forms read dates
 * through dateTimeOfValue. When that gives no valid date they fall back to the value's own text,
 * quoted in the file form.
 */
#include "db/ValueText.h"

#include "db/DbTypeCode.h"
#include "db/SqlLiterals.h"
#include "text/DateDisplay.h"

namespace tcpsrv {

namespace {

// A field counts as a date either by its column type code or by holding a QDateTime or QDate, so a
// date stored under another column type still formats as one.
bool holdsDate(const DbField& field) {
    const int id = field.value.typeId();
    return DbTypeCode::isDate(field.typeCode) || id == QMetaType::QDateTime || id == QMetaType::QDate;
}

} // namespace

QString selectValueText(const DbField& field) {
    if (field.isNull()) return {};
    const QVariant& v = field.value;
    if (holdsDate(field)) {
        const QDateTime dt = dateTimeOfValue(v);
        if (!dt.isValid()) return v.toString();
        // A date with no time of day reads as the date alone.
        if (v.typeId() == QMetaType::QDate || dt.time() == QTime(0, 0))
            return dt.toString(QStringLiteral("yyyy/MM/dd"));
        return dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    }
    // The Bool test comes before the number test, so a true flag gives "True" even in a numeric
    // column.
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (DbTypeCode::isNumber(field.typeCode)) return SqlNumber(v);
    return v.toString();
}

QString selectTypeLetter(int typeCode) {
    // Date is tested before text, so a code that both tests accept reads as "D".
    if (DbTypeCode::isDate(typeCode)) return QStringLiteral("D");
    if (DbTypeCode::isText(typeCode)) return QStringLiteral("C");
    return QStringLiteral("N");
}

QString csvValueText(const DbField& field) {
    if (DbTypeCode::isText(field.typeCode)) return QuotStr(field.value);
    if (DbTypeCode::isDate(field.typeCode)) {
        // A null or empty date becomes the bare word NULL, unquoted, unlike a text column, which
        // is always passed to QuotStr.
        if (field.isNull() || field.value.toString().isEmpty()) return QStringLiteral("NULL");
        const QDateTime dt = dateTimeOfValue(field.value);
        if (!dt.isValid()) return QuotStr(field.value);
        return QuotStr(dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
    }
    if (DbTypeCode::isNumber(field.typeCode)) return SqlNumber(field.value);
    return field.isNull() ? QString() : field.value.toString();
}

} // namespace tcpsrv
