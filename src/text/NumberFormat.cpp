#include "text/NumberFormat.h"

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
    if (!std::isfinite(value)) return QStringLiteral("0");
    if (value == std::trunc(value) && std::fabs(value) < 1e15) return QString::number(static_cast<qint64>(value));
    QString text = QString::number(value, 'f', 10);
    while (text.endsWith(u'0')) text.chop(1);
    if (text.endsWith(u'.')) text.chop(1);
    return text == u"-0" ? QStringLiteral("0") : text;
}

QString formatNumber(double value, const QString& pattern) {
    const QString section = pattern.section(QLatin1Char(';'), 0, 0);
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < section.size(); ++i) {
        if (!isDigitMark(section[i])) continue;
        if (first < 0) first = i;
        last = i;
    }
    if (first < 0 || !std::isfinite(value)) return plainNumberText(value);
    while (first > 0 && isNumberMark(section[first - 1]))
        --first;
    while (last + 1 < section.size() && isNumberMark(section[last + 1]))
        ++last;
    const QString prefix = section.left(first);
    const QString suffix = section.mid(last + 1);
    const QString marks = section.mid(first, last - first + 1);

    const qsizetype point = marks.indexOf(QLatin1Char('.'));
    const QString integerMarks = point < 0 ? marks : marks.left(point);
    const QString fractionMarks = point < 0 ? QString() : marks.mid(point + 1);
    const bool grouping = integerMarks.contains(QLatin1Char(','));
    const int minIntegerDigits = static_cast<int>(integerMarks.count(QLatin1Char('0')));
    int decimals = 0;
    int minDecimals = 0;
    for (QChar c : fractionMarks) {
        if (!isDigitMark(c)) continue;
        ++decimals;
        if (c == QLatin1Char('0')) minDecimals = decimals;
    }

    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(std::fabs(value) * scale) / scale; // half away from zero
    QString digits = QString::number(rounded, 'f', decimals);
    QString integerPart = decimals > 0 ? digits.section(QLatin1Char('.'), 0, 0) : digits;
    QString fraction = decimals > 0 ? digits.section(QLatin1Char('.'), 1) : QString();
    while (fraction.size() > minDecimals && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (integerPart == QLatin1String("0") && minIntegerDigits == 0) integerPart.clear();
    while (integerPart.size() < minIntegerDigits)
        integerPart.prepend(QLatin1Char('0'));
    if (grouping)
        for (qsizetype i = integerPart.size() - 3; i > 0; i -= 3)
            integerPart.insert(i, QLatin1Char(','));

    QString text = prefix + integerPart;
    if (point >= 0 && !fraction.isEmpty())
        text += QLatin1Char('.') + fraction;
    else if (point >= 0 && decimals == 0)
        text += QLatin1Char('.'); // a bare "." in the pattern stays
    text += suffix;
    return rounded != 0 && value < 0 ? QLatin1Char('-') + text : text;
}


} // namespace tcpsrv
