#include "text/Big5.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace tcpsrv {

namespace {
// The ICU name; "CP950" would pick IBM's table without the user-defined area.
constexpr const char* kCodePage = "windows-950";
} // namespace

QByteArray toBig5(QStringView text) {
    if (text.isEmpty()) return {};
    QStringEncoder encoder(kCodePage, QStringConverter::Flag::Stateless);
    if (!encoder.isValid()) return text.toLatin1();
    return encoder.encode(text);
}

QString fromBig5(QByteArrayView bytes) {
    if (bytes.isEmpty()) return {};
    QStringDecoder decoder(kCodePage, QStringConverter::Flag::Stateless);
    if (!decoder.isValid()) return QString::fromLatin1(bytes);
    // A lead byte at the very end would be dropped silently; a trailing blank
    // makes the decoder report it as U+FFFD, and the blank is removed again.
    QByteArray padded(bytes.data(), bytes.size());
    padded.append(' ');
    QString text = decoder.decode(padded);
    if (text.endsWith(QLatin1Char(' '))) text.chop(1);
    return text;
}

qsizetype big5Width(QStringView text) { return toBig5(text).size(); }

} // namespace tcpsrv
