/*
 * Builds the reply envelope and the signed six-character count field.
 */
#include "protocol/Envelope.h"

namespace tcpsrv {

QString envelope(const QString& header, const QString& code, const QString& count, const QString& text) {
    return header + code + count + text + kEtx;
}

QString countField(qint64 n) {
    // Negating n+1 and then adding one avoids overflow at the minimum qint64; -1 gives magnitude
    // 1.
    const quint64 magnitude = n < 0 ? static_cast<quint64>(-(n + 1)) + 1 : static_cast<quint64>(n);
    QString digits = QStringLiteral("%1").arg(magnitude, 6, 10, QLatin1Char('0'));
    if (n < 0) digits[0] = QLatin1Char('-');
    return digits;
}

} // namespace tcpsrv
