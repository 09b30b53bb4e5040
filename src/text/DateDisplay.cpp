/*
 * Reads dates out of variant values and writes them in calendar styles. dateTimeOfValue takes date
 * and date-time values as they are and parses text with one pattern. formatDateInStyle goes
 * through dateOfValue, writes four fixed styles itself and hands any other style to
 * formatDatePattern, which walks the pattern run by run.
 */
#include "text/DateDisplay.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace tcpsrv {

namespace {

QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString rocYear(int year) {
    // 2024 gives 113: twoDigits pads to two digits but never cuts, so from 2011 on the year has
    // three digits.
    return twoDigits(year - 1911);
}

} // namespace

QDateTime dateTimeOfValue(const QVariant& value) {
    if (value.isNull()) return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QDate:
        return value.toDate().startOfDay();
    case QMetaType::QString:
        break;
    default:
        // Any other type, numbers included, holds no date here.
        return {};
    }
    // The year comes first, with parts split by /, . or -, and an optional H:M[:S] after blanks or
    // T. Absent time groups capture empty text, which toInt reads as 0, so a bare date means
    // midnight.
    static const QRegularExpression form(QStringLiteral(
        "^\\s*(\\d{4})[/.-](\\d{1,2})[/.-](\\d{1,2})(?:[ T]+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
    const QRegularExpressionMatch m = form.match(value.toString());
    if (!m.hasMatch()) return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // QDate and QTime reject parts out of range, such as month 13 or 25:00, instead of rolling
    // them over.
    if (!date.isValid() || !time.isValid()) return {};
    return QDateTime(date, time);
}

QDate dateOfValue(const QVariant& value) {
    return dateTimeOfValue(value).date();
}

QString formatDatePattern(const QDate& date, const QString& pattern) {
    QString out;
    const QLocale c = QLocale::c();
    for (qsizetype i = 0; i < pattern.size();) {
        // Runs compare lowercased, so YYYY and yyyy are alike; "m/d/yy" on 2024-01-05 gives
        // 1/5/24.
        const QChar ch = pattern[i].toLower();
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run].toLower() == ch)
            ++run;
        if (ch == QLatin1Char('y')) {
            out += run >= 3 ? QString::number(date.year()) : twoDigits(date.year() % 100);
        } else if (ch == QLatin1Char('m')) {
            if (run == 1)
                out += QString::number(date.month());
            else if (run == 2)
                out += twoDigits(date.month());
            else if (run == 3)
                out += c.monthName(date.month(), QLocale::ShortFormat);
            else
                out += c.monthName(date.month(), QLocale::LongFormat);
        } else if (ch == QLatin1Char('d')) {
            if (run == 1)
                out += QString::number(date.day());
            else if (run == 2)
                out += twoDigits(date.day());
            else if (run == 3)
                out += c.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else
                out += c.dayName(date.dayOfWeek(), QLocale::LongFormat);
        } else {
            out += pattern.mid(i, run);
        }
        i += run;
    }
    return out;
}

QString formatDateInStyle(const QVariant& value, const QString& s, const QString& sep) {
    const QDate d = dateOfValue(value);
    if (!d.isValid()) return {};
    const QString mm = twoDigits(d.month());
    const QString dd = twoDigits(d.day());
    if (s == QLatin1String("CCMMDD")) return rocYear(d.year()) + mm + dd;
    if (s == QLatin1String("CC/MM/DD")) return rocYear(d.year()) + sep + mm + sep + dd;
    if (s == QLatin1String("YYYY/MM/DD")) return QString::number(d.year()) + sep + mm + sep + dd;
    if (s == QLatin1String("YY/MM/DD")) return twoDigits(d.year() % 100) + sep + mm + sep + dd;
    return formatDatePattern(d, s);
}

} // namespace tcpsrv
