#pragma once

#include <QChar>
#include <QString>

namespace tcpsrv {

// The reply envelope: header (10), result code (2), count (6), text, ETX.
inline constexpr QChar kEtx = QChar(3);
inline const QString kNoCount = QStringLiteral("000000");

QString envelope(const QString& header, const QString& code, const QString& count, const QString& text);

// A count for the envelope's six characters: at least six digits,
// zero-padded; a negative number puts "-" in the first place (-1: "-00001").
QString countField(qint64 n);

} // namespace tcpsrv
