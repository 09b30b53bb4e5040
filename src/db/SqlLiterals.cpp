#include "db/SqlLiterals.h"

#include "db/Database.h"
#include "host/DateDisplay.h"
#include "logs/ErrorLog.h"
#include "text/Blanks.h"
#include "text/NumericText.h"

#include <cmath>

namespace tcpsrv {

namespace {

QString valueText(const QVariant& value) {
    if (value.isNull()) return {};
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return plainNumberText(value.toDouble());
    return value.toString();
}

} // namespace

QString QuotStr(const QVariant& value) {
    QString text = valueText(value);
    text.replace(u'\'', QLatin1String("''"));
    return u'\'' + trimBlanks(text) + u'\'';
}

QString QuotDate(const QVariant& value, const QString& dateQuote) {
    const QDateTime dt = dateTimeOfValue(value);
    if (!dt.isValid()) return QStringLiteral("NULL");
    const QString text = dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    if (dateQuote == u"TO_DATE") return QStringLiteral("TO_DATE('") + text + QStringLiteral("','YYYY/MM/DD HH24:MI:SS')");
    return dateQuote + text + dateQuote;
}

QString QuotDate(const QVariant& value) {
    return QuotDate(value, dbDialect().DateQuote);
}

QString plainNumberText(double value) {
    if (!std::isfinite(value)) return QStringLiteral("0");
    if (value == std::trunc(value) && std::fabs(value) < 1e15) return QString::number(static_cast<qint64>(value));
    QString text = QString::number(value, 'f', 10);
    while (text.endsWith(u'0')) text.chop(1);
    if (text.endsWith(u'.')) text.chop(1);
    return text == u"-0" ? QStringLiteral("0") : text;
}

QString SqlNumber(const QVariant& value) {
    if (value.isNull()) return QStringLiteral("0");
    switch (value.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::Short:
        return QString::number(value.toLongLong());
    case QMetaType::Double: case QMetaType::Float:
        return plainNumberText(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    default:
        return plainNumberText(numericValue(value.toString()));
    }
}

} // namespace tcpsrv
