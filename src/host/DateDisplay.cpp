/*
 * Turns a value read from a field into display text. dateOfValue() gets a date from a date,
 * date-time or text value. DBDateDisp() renders it in one of four fixed styles, or through
 * formatDatePattern() for any other pattern.
 */
#include "host/DateDisplay.h"

#include "host/ProcessSettings.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

namespace tcpsrv {

namespace {

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Year minus 1911, padded but never cut: 2024 gives "113" and 1920 gives "09".
QString rocYear(int year) { return twoDigits(year - 1911); }

} // namespace

QDate dateOfValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate();
    case QMetaType::QDateTime:
        return value.toDateTime().date();
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = value.toString().trimmed();
        if (text.isEmpty()) return {};
        static const char* const formats[] = {"yyyy/M/d", "yyyy-M-d", "yyyy.M.d", "yyyyMMdd"};
        // Only the date part is parsed, so "2024-03-05T10:00" becomes "2024-03-05"; the formats
        // are tried in order and the first valid date wins.
        const QString datePart = text.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('T'), 0, 0);
        for (const char* f : formats) {
            const QDate d = QDate::fromString(datePart, QLatin1String(f));
            if (d.isValid()) return d;
        }
        return {};
    }
    default:
        return {};
    }
}

QString formatDatePattern(const QDate& date, const QString& pattern) {
    QString out;
    const QLocale c = QLocale::c();
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar ch = pattern[i].toLower();
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run].toLower() == ch) ++run;
        if (ch == QLatin1Char('y')) {
            // Three or more y give the full year; one or two give its last two digits.
            out += run >= 3 ? QString::number(date.year()) : twoDigits(date.year() % 100);
        } else if (ch == QLatin1Char('m')) {
            if (run == 1) out += QString::number(date.month());
            else if (run == 2) out += twoDigits(date.month());
            else if (run == 3) out += c.monthName(date.month(), QLocale::ShortFormat);
            else out += c.monthName(date.month(), QLocale::LongFormat);
        } else if (ch == QLatin1Char('d')) {
            if (run == 1) out += QString::number(date.day());
            else if (run == 2) out += twoDigits(date.day());
            else if (run == 3) out += c.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else out += c.dayName(date.dayOfWeek(), QLocale::LongFormat);
        } else {
            // Any other run is copied as it is; for example "dd-MMM-yyyy" on 2024-03-05 gives
            // "05-Mar-2024".
            out += pattern.mid(i, run);
        }
        i += run;
    }
    return out;
}

QString DBDateDisp(const QVariant& value, const QString& style) {
    const ProcessSettings& g = processSettings();
    // An empty style falls back to the process Calendar, and a value with no readable date gives
    // empty text.
    const QString s = style.isEmpty() ? g.Calendar : style;
    const QDate d = dateOfValue(value);
    if (!d.isValid()) return {};
    const QString sep = g.DateSep;
    const QString mm = twoDigits(d.month());
    const QString dd = twoDigits(d.day());
    if (s == QLatin1String("CCMMDD")) return rocYear(d.year()) + mm + dd;
    if (s == QLatin1String("CC/MM/DD")) return rocYear(d.year()) + sep + mm + sep + dd;
    if (s == QLatin1String("YYYY/MM/DD")) return QString::number(d.year()) + sep + mm + sep + dd;
    if (s == QLatin1String("YY/MM/DD")) return twoDigits(d.year() % 100) + sep + mm + sep + dd;
    return formatDatePattern(d, s);
}

} // namespace tcpsrv
