/*
 * Turns QVariant values into SQL literal text for statements built as strings. Text is quoted,
 * dates are written in a dialect's form, and numbers are written as plain decimals, with null and
 * unparsable input mapped to fixed fallbacks.
 */
#include "db/SqlLiterals.h"

#include "logs/ErrorLog.h"
#include "text/Blanks.h"
#include "text/DateDisplay.h"
#include "text/NumberFormat.h"
#include "text/NumericText.h"

namespace tcpsrv {

namespace {

// Null gives a null QString, so QuotStr yields '' for it. Floating values go through
// plainNumberText rather than toString.
QString valueText(const QVariant& value) {
    if (value.isNull()) return {};
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return plainNumberText(value.toDouble());
    return value.toString();
}

} // namespace

QString QuotStr(const QVariant& value) {
    QString text = valueText(value);
    // Apostrophes are doubled before trimming, so a quote inside the text can never end the
    // literal.
    text.replace(u'\'', QLatin1String("''"));
    return u'\'' + trimBlanks(text) + u'\'';
}

QString QuotDate(const QVariant& value, const QString& dateQuote) {
    const QDateTime dt = dateTimeOfValue(value);
    if (!dt.isValid()) return QStringLiteral("NULL");
    const QString text = dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    // The TO_DATE form passes the text with an explicit matching format mask instead of quoting
    // it.
    if (dateQuote == u"TO_DATE")
        return QStringLiteral("TO_DATE('") + text + QStringLiteral("','YYYY/MM/DD HH24:MI:SS')");
    return dateQuote + text + dateQuote;
}

QString SqlNumber(const QVariant& value) {
    if (value.isNull()) return QStringLiteral("0");
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plainNumberText(value.toDouble());
    case QMetaType::Bool:
        // A true bool is written as -1 and false as 0.
        return value.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    default:
        // Any other type, including strings, goes through numericValue on its text.
        return plainNumberText(numericValue(value.toString()));
    }
}

} // namespace tcpsrv
