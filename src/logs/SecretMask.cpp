/*
 * Both functions walk the regular-expression matches in order. They copy the text between the
 * matches and put a placeholder where each value, or each literal, stood.
 */
#include "logs/SecretMask.h"

#include <QRegularExpression>

namespace tcpsrv {

QString maskSecrets(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral("(\\b\\w*(?:password|pwd))(\\s*=\\s*)('(?:[^']|'')*'?|\\{[^}]*\\}?|[^;]*)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Without an '=' no password item can match, so the text comes back untouched.
    if (!text.contains(QLatin1Char('='))) return text;
    QString out;
    qsizetype done = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString value = m.captured(3);
        out += QStringView(text).mid(done, m.capturedStart(3) - done);
        // For example "Server=x;PWD=abc;Db=y" becomes "Server=x;PWD=***;Db=y". An unquoted value
        // runs up to the next ';'.
        out += value.startsWith(QLatin1Char('\'')) ? QStringLiteral("'***'") : QStringLiteral("***");
        done = m.capturedEnd(3);
    }
    out += QStringView(text).mid(done);
    return out;
}

QString maskSqlLiterals(const QString& sql) {
    // A quoted text (doubled quotes inside), or a number standing on its own.
    static const QRegularExpression re(
        QStringLiteral("'(?:[^']|'')*'?|(?<![\\w.])[-+]?\\d+(?:\\.\\d*)?(?![\\w.])"),
        QRegularExpression::UseUnicodePropertiesOption);
    QString out;
    qsizetype done = 0;
    auto it = re.globalMatch(sql);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(sql).mid(done, m.capturedStart() - done);
        // The lookarounds keep digits inside names (t1) or dotted parts from matching. "WHERE id =
        // 42 AND n = 'a''b'" becomes "WHERE id = *** AND n = '***'".
        out += m.captured().startsWith(QLatin1Char('\'')) ? QStringLiteral("'***'") : QStringLiteral("***");
        done = m.capturedEnd();
    }
    out += QStringView(sql).mid(done);
    return out;
}

} // namespace tcpsrv
