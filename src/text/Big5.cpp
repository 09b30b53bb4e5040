#include "text/Big5.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace tcpsrv {

namespace {
// The ICU name; "CP950" would pick IBM's table without the user-defined area.
constexpr const char* kCodePage = "windows-950";

// Bytes below 0x80 are ASCII in code page 950, one byte each way: most of
// what the pads send (headers, numbers, codes) needs no converter at all.
bool isAscii(QStringView text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

bool isAscii(QByteArrayView bytes) {
    for (char b : bytes)
        if (static_cast<unsigned char>(b) >= 0x80) return false;
    return true;
}

// Opening a converter by name is dear; each thread keeps its own pair
// (they are stateless, so one call never sees another's leftovers).
QStringEncoder& encoder() {
    thread_local QStringEncoder e(kCodePage, QStringConverter::Flag::Stateless);
    e.resetState();
    return e;
}

QStringDecoder& decoder() {
    thread_local QStringDecoder d(kCodePage, QStringConverter::Flag::Stateless);
    d.resetState();
    return d;
}

} // namespace

QByteArray toBig5(QStringView text) {
    if (text.isEmpty()) return {};
    if (isAscii(text)) return text.toLatin1();
    QStringEncoder& e = encoder();
    if (!e.isValid()) return text.toLatin1();
    return e.encode(text);
}

QString fromBig5(QByteArrayView bytes) {
    if (bytes.isEmpty()) return {};
    if (isAscii(bytes)) return QString::fromLatin1(bytes);
    QStringDecoder& d = decoder();
    if (!d.isValid()) return QString::fromLatin1(bytes);
    // A lead byte at the very end would be dropped silently; a trailing blank
    // makes the decoder report it as U+FFFD, and the blank is removed again.
    QByteArray padded(bytes.data(), bytes.size());
    padded.append(' ');
    QString text = d.decode(padded);
    if (text.endsWith(QLatin1Char(' '))) text.chop(1);
    return text;
}

qsizetype big5Width(QStringView text) {
    return toBig5(text).size();
}

} // namespace tcpsrv
