/*
 * Builds each ESC/POS command as a fresh byte array from its byte values, using ESC and FS as the
 * prefix bytes. Each function returns a complete sequence that can be appended to a job as it is.
 */
#include "printing/escpos/EscPos.h"

namespace tcpsrv::EscPos {

namespace {
QByteArray bytes(std::initializer_list<unsigned char> list) {
    QByteArray b;
    b.reserve(static_cast<qsizetype>(list.size()));
    for (unsigned char c : list)
        b.append(static_cast<char>(c));
    return b;
}
constexpr unsigned char ESC = 0x1B;
constexpr unsigned char FS = 0x1C;
} // namespace

QByteArray initialise() {
    return bytes({ESC, '@'});
}
QByteArray leftJustification() {
    return bytes({ESC, 'a', 0x00});
}
QByteArray lineSpacing(int dots) {
    // The dot count is sent as a single byte, so it must lie between 0 and 255; the layouts pass
    // 20 to 85.
    return bytes({ESC, '3', static_cast<unsigned char>(dots)});
}
QByteArray rightCharSpacing1() {
    return bytes({ESC, ' ', 0x01});
}
QByteArray chineseCharSpacing11() {
    return bytes({FS, 'S', 0x01, 0x01});
}
QByteArray feedLines(int lines) {
    // The line count is also a single byte, from 0 to 255.
    return bytes({ESC, 'd', static_cast<unsigned char>(lines)});
}
QByteArray cut() {
    return bytes({ESC, 'i', 0x01});
}
QByteArray sizeNormal() {
    return bytes({ESC, '!', 0x00, FS, '!', 0x00});
}
QByteArray sizeWide() {
    return bytes({ESC, '!', 0x20, FS, '!', 0x04});
}
QByteArray sizeBig() {
    return bytes({ESC, '!', 0x30, FS, '!', 0x0C});
}
QByteArray lineEnd() {
    // CR LF is not a command; EscPosWriter::line adds it after each text line.
    return QByteArrayLiteral("\r\n");
}

} // namespace tcpsrv::EscPos
