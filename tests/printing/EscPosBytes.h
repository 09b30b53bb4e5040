#pragma once

#include "text/Big5.h"

#include <QByteArray>
#include <QString>

namespace tcpsrv::test {

// Expected printer bytes, written out from the ESC/POS command table so the
// tests never borrow the code they check.
class EscPosBytes {
public:
    EscPosBytes& initialise() { return raw("\x1b\x40", 2); }
    EscPosBytes& left() { return raw("\x1b\x61\x00", 3); }
    EscPosBytes& jobStart() { return initialise().left(); }
    EscPosBytes& normal() { return raw("\x1b\x21\x00\x1c\x21\x00", 6); }
    EscPosBytes& wide() { return raw("\x1b\x21\x20\x1c\x21\x04", 6); }
    EscPosBytes& big() { return raw("\x1b\x21\x30\x1c\x21\x0c", 6); }
    EscPosBytes& spacing(int dots) { return raw("\x1b\x33", 2).byte(dots); }
    EscPosBytes& charSpacing() { return raw("\x1c\x53\x01\x01", 4).raw("\x1b\x20\x01", 3); }
    EscPosBytes& jobEnd(int feed) { return raw("\x1b\x64", 2).byte(feed).raw("\x1b\x69\x01", 3); }
    EscPosBytes& line(const QString& text = QString()) {
        bytes_ += toBig5(text);
        return raw("\r\n", 2);
    }
    EscPosBytes& rule(int width) { return line(QString(width, QLatin1Char('-'))); }

    const QByteArray& bytes() const { return bytes_; }
    operator QByteArray() const { return bytes_; }

private:
    EscPosBytes& raw(const char* data, int size) {
        bytes_.append(data, size);
        return *this;
    }
    EscPosBytes& byte(int value) {
        bytes_.append(static_cast<char>(value));
        return *this;
    }
    QByteArray bytes_;
};

// A text that fits is padded with blanks to `width` bytes of the code page.
inline QString padRight(const QString& text, int width) {
    return text + QString(width - toBig5(text).size(), QLatin1Char(' '));
}
inline QString padLeft(const QString& text, int width) {
    return QString(width - toBig5(text).size(), QLatin1Char(' ')) + text;
}

} // namespace tcpsrv::test
