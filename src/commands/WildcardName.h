#pragma once

#include <QString>

namespace tcpsrv {

// Matches a file name against a pattern the way Windows does: "*" is any run
// of characters, "?" any one character, everything else literal and compared
// without regard to case; a pattern ending in ".*" also matches the name
// without any extension ("*.*" matches every name).
bool wildcardMatches(const QString& pattern, const QString& name);

} // namespace tcpsrv
