#pragma once

#include <QString>

namespace tcpsrv {

// Both take the path as clients and settings write it (Windows or local).
bool DirExists(const QString& path);
bool FileExists(const QString& path);

// Empty for an empty path; the path with the separator appended unless it
// already ends with it.
QString AddTrailingSep(const QString& path, const QString& separator);

} // namespace tcpsrv
