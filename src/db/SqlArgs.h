#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

namespace tcpsrv {

// How a value takes the place of a "?" in a statement. Each kind is the
// value the literal builders would have written, handed to the engine as a
// bound value instead of as text.
enum class SqlArgKind {
    Text,   // as QuotStr: blanks trimmed, empty or null gives '' (never NULL)
    Number, // as SqlNumber: the numeric value, empty or non-numeric gives 0
    Date,   // as QuotDate: "yyyy/MM/dd HH:mm:ss", no date gives NULL
    Null,   // NULL whatever the value
};

struct SqlArg {
    SqlArgKind kind;
    QVariant value;
};

inline SqlArg sqlText(const QVariant& value) {
    return {SqlArgKind::Text, value};
}
inline SqlArg sqlNumber(const QVariant& value) {
    return {SqlArgKind::Number, value};
}
inline SqlArg sqlDate(const QVariant& value) {
    return {SqlArgKind::Date, value};
}
inline SqlArg sqlNull() {
    return {SqlArgKind::Null, QVariant()};
}

using SqlArgs = QList<SqlArg>;

// The value bound for the argument: the literal's text for text and dates
// (a bound date object would be stored differently by the SQLite driver),
// a whole number as a 64-bit integer and any other number as a double, as
// the engine would have read the literal; NULL as a null value.
QVariant boundValue(const SqlArg& arg);

// The argument as the literal builders write it (QuotStr, SqlNumber,
// QuotDate in the dialect's date quote, NULL).
QString literalOf(const SqlArg& arg, const QString& dateQuote);

// The statement with each "?" outside quotes replaced by its argument's
// literal: what the statement says, for the log, and what runs on a
// connection that sends statements as text.
QString renderStatement(const QString& sql, const SqlArgs& args, const QString& dateQuote);

// The statement with its first count "?" marks outside quotes each replaced
// by what mark gives for its place (0, 1, ...); the marks after them stay.
QString replaceMarks(const QString& sql, qsizetype count, const std::function<QString(qsizetype)>& mark);

} // namespace tcpsrv
