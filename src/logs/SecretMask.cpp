#include "logs/SecretMask.h"

#include <QRegularExpression>

namespace tcpsrv {

QString maskSecrets(const QString& text) {
    static const QRegularExpression re(QStringLiteral("\\b(Password|PWD)(\\s*=\\s*)(\\{[^}]*\\}?|[^;]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    if (!text.contains(QLatin1Char('='))) return text;
    QString masked = text;
    masked.replace(re, QStringLiteral("\\1\\2***"));
    return masked;
}

} // namespace tcpsrv
