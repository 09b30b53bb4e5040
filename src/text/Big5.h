#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace tcpsrv {

// Code page 950 (Big5 with the Windows extensions and the user-defined area).
// Conversions never fail: a character outside the code page becomes "?",
// bytes that do not form a character become U+FFFD.
QByteArray toBig5(QStringView text);
QString fromBig5(QByteArrayView bytes);

// Width of the text in bytes once encoded, the unit printed columns count in.
qsizetype big5Width(QStringView text);

} // namespace tcpsrv
