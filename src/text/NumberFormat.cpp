/*
 * Formats numbers with digit-mark patterns. splitPattern cuts a section into a literal prefix, the
 * marks and a literal suffix. formatNumber chooses the positive, negative or zero section, and
 * formatSection rounds, pads, groups and joins the text. numberAsFormatted rounds as the first
 * section would, so sums match the shown amounts.
 */
#include "text/NumberFormat.h"

#include <QStringList>

#include <cmath>

namespace tcpsrv {

namespace {
bool isDigitMark(QChar c) {
    return c == QLatin1Char('0') || c == QLatin1Char('#');
}
bool isNumberMark(QChar c) {
    return isDigitMark(c) || c == QLatin1Char(',') || c == QLatin1Char('.');
}
} // namespace

QString plainNumberText(double value) {
    // NaN and infinities read as 0. Whole values under 1e15 print through qint64; others print
    // with ten decimals and then lose trailing zeros and the point, so 12.5 gives 12.5.
    if (!std::isfinite(value)) return QStringLiteral("0");
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    QString text = QString::number(value, 'f', 10);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.')) text.chop(1);
    // A tiny negative such as -1e-12 has printed as -0 by this point and is shown as 0.
    return text == u"-0" ? QStringLiteral("0") : text;
}

namespace {

struct PatternParts {
    QString prefix;
    QString suffix;
    QString integerMarks;
    QString fractionMarks;
    bool point = false;
    bool digits = false;
};

PatternParts splitPattern(const QString& section) {
    PatternParts parts;
    qsizetype first = -1;
    qsizetype last = -1;
    // The outermost 0 or # bound the number, and adjacent commas and points widen it: in
    // "$#,##0.00 " the prefix is $ and the suffix is a blank.
    for (qsizetype i = 0; i < section.size(); ++i) {
        if (!isDigitMark(section[i])) continue;
        if (first < 0) first = i;
        last = i;
    }
    if (first < 0) return parts;
    parts.digits = true;
    while (first > 0 && isNumberMark(section[first - 1]))
        --first;
    while (last + 1 < section.size() && isNumberMark(section[last + 1]))
        ++last;
    parts.prefix = section.left(first);
    parts.suffix = section.mid(last + 1);
    const QString marks = section.mid(first, last - first + 1);
    // The first point splits the marks; a later point stays among the fraction marks, where
    // decimalsOf does not count it.
    const qsizetype point = marks.indexOf(QLatin1Char('.'));
    parts.point = point >= 0;
    parts.integerMarks = point < 0 ? marks : marks.left(point);
    parts.fractionMarks = point < 0 ? QString() : marks.mid(point + 1);
    return parts;
}

int decimalsOf(const PatternParts& parts) {
    int decimals = 0;
    for (QChar c : parts.fractionMarks)
        if (isDigitMark(c)) ++decimals;
    return decimals;
}

QString formatSection(double value, const QString& section, bool sign);

} // namespace

double numberAsFormatted(double value, const QString& pattern) {
    const PatternParts parts = splitPattern(pattern.section(QLatin1Char(';'), 0, 0));
    if (!parts.digits || !std::isfinite(value)) return value;
    const double scale = std::pow(10.0, decimalsOf(parts));
    // The magnitude is rounded and the sign restored, so -2.5 with "0" gives -3.
    const double rounded = std::round(std::fabs(value) * scale) / scale;
    return value < 0 ? -rounded : rounded;
}

QString formatNumber(double value, const QString& pattern) {
    // Up to three sections, as the shop's programs write them: positive;
    // negative (written without its sign: "#,##0;(#,##0)"); zero.
    const QStringList sections = pattern.split(QLatin1Char(';'));
    // Only an exact 0 uses the zero section; a value that merely rounds to zero goes on to the
    // other sections.
    if (value == 0 && sections.size() > 2 && !sections[2].isEmpty())
        return splitPattern(sections[2]).digits ? formatSection(value, sections[2], false)
                                                : sections[2]; // "-" stands as written
    // With "#,##0;(#,##0)", -1234 is formatted as 1234 in the second section and shows as (1,234).
    if (value < 0 && sections.size() > 1 && !sections[1].isEmpty()) {
        const QString text = formatSection(-value, sections[1], false);
        // A negative that rounds to zero shows as the positive section does.
        return numberAsFormatted(-value, sections[1]) == 0 ? formatSection(0, sections[0], false) : text;
    }
    return formatSection(value, sections[0], true);
}

namespace {

QString formatSection(double value, const QString& section, bool sign) {
    const PatternParts parts = splitPattern(section);
    if (!parts.digits || !std::isfinite(value)) return plainNumberText(value);
    const QString& prefix = parts.prefix;
    const QString& suffix = parts.suffix;
    const QString& integerMarks = parts.integerMarks;
    const QString& fractionMarks = parts.fractionMarks;
    const qsizetype point = parts.point ? 0 : -1;
    const bool grouping = integerMarks.contains(QLatin1Char(','));
    const int minIntegerDigits = static_cast<int>(integerMarks.count(QLatin1Char('0')));
    int decimals = 0;
    int minDecimals = 0;
    for (QChar c : fractionMarks) {
        if (!isDigitMark(c)) continue;
        ++decimals;
        // minDecimals is the place of the last 0, so "0.0#" gives 1.5 for 1.5, 1.23 for 1.234 and
        // 1.0 for 1.
        if (c == QLatin1Char('0')) minDecimals = decimals;
    }

    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(std::fabs(value) * scale) / scale; // half away from zero
    QString digits = QString::number(rounded, 'f', decimals);
    QString integerPart = decimals > 0 ? digits.section(QLatin1Char('.'), 0, 0) : digits;
    QString fraction = decimals > 0 ? digits.section(QLatin1Char('.'), 1) : QString();
    while (fraction.size() > minDecimals && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    // With no 0 before the point, a zero integer part vanishes: "#.00" shows 0.5 as .50.
    if (integerPart == QLatin1String("0") && minIntegerDigits == 0) integerPart.clear();
    while (integerPart.size() < minIntegerDigits)
        integerPart.prepend(QLatin1Char('0'));
    // Commas go every three digits from the right, wherever the pattern put them: 1234567 becomes
    // 1,234,567.
    if (grouping)
        for (qsizetype i = integerPart.size() - 3; i > 0; i -= 3)
            integerPart.insert(i, QLatin1Char(','));

    QString text = prefix + integerPart;
    if (point >= 0 && !fraction.isEmpty())
        text += QLatin1Char('.') + fraction;
    else if (point >= 0 && decimals == 0)
        text += QLatin1Char('.'); // a bare "." in the pattern stays
    text += suffix;
    // The sign follows the rounded value, so -0.4 with "#,##0" shows 0.
    return sign && rounded != 0 && value < 0 ? QLatin1Char('-') + text : text;
}

} // namespace

} // namespace tcpsrv
