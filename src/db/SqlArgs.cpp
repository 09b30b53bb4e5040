#include "db/SqlArgs.h"

#include "db/SqlLiterals.h"
#include "text/Blanks.h"
#include "text/DateDisplay.h"
#include "text/NumberFormat.h"

namespace tcpsrv {

namespace {

// QuotStr's text without its quotes; never a null string, which a driver
// would bind as NULL.
QString boundText(const QVariant& value) {
    QString text;
    if (!value.isNull()) {
        text = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float
                   ? plainNumberText(value.toDouble())
                   : trimBlanks(value.toString());
    }
    if (text.isNull()) text = QStringLiteral("");
    return text;
}

// The engine reads a literal of digits alone as an integer (a real when it
// does not fit 64 bits) and one with a point or exponent as a real.
QVariant boundNumber(const QVariant& value) {
    const QString text = SqlNumber(value);
    bool whole = false;
    const qint64 integer = text.toLongLong(&whole);
    if (whole) return QVariant(integer);
    return QVariant(text.toDouble());
}

} // namespace

QVariant boundValue(const SqlArg& arg) {
    switch (arg.kind) {
    case SqlArgKind::Text:
        return boundText(arg.value);
    case SqlArgKind::Number:
        return boundNumber(arg.value);
    case SqlArgKind::Date: {
        const QDateTime dt = dateTimeOfValue(arg.value);
        if (!dt.isValid()) return QVariant(QMetaType::fromType<QString>());
        return dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    }
    case SqlArgKind::Null:
        break;
    }
    return QVariant(QMetaType::fromType<QString>());
}

QString literalOf(const SqlArg& arg, const QString& dateQuote) {
    switch (arg.kind) {
    case SqlArgKind::Text:
        return QuotStr(arg.value);
    case SqlArgKind::Number:
        return SqlNumber(arg.value);
    case SqlArgKind::Date:
        return QuotDate(arg.value, dateQuote);
    case SqlArgKind::Null:
        break;
    }
    return QStringLiteral("NULL");
}

QString renderStatement(const QString& sql, const SqlArgs& args, const QString& dateQuote) {
    return replaceMarks(sql, args.size(), [&](qsizetype i) { return literalOf(args[i], dateQuote); });
}

QString replaceMarks(const QString& sql, qsizetype count, const std::function<QString(qsizetype)>& mark) {
    QString out;
    out.reserve(sql.size() + 16 * count);
    qsizetype next = 0;
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'?' && next < count) {
            out += mark(next++);
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace tcpsrv
