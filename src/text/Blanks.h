#pragma once

#include <QString>

namespace tcpsrv {

// Removes leading and trailing blanks (space characters) only: tabs and
// other characters are data.
QString trimBlanks(const QString& text);

} // namespace tcpsrv
