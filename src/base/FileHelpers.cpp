/*
 * Existence checks on Windows or local paths, and separator appending.
 */
#include "base/FileHelpers.h"

#include "base/WinPaths.h"

#include <QFileInfo>

namespace tcpsrv {

bool DirExists(const QString& path) {
    // An empty path is false without touching the file system.
    if (path.isEmpty()) return false;
    const QFileInfo info(toLocalPath(path));
    return info.exists() && info.isDir();
}

bool FileExists(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(toLocalPath(path));
    return info.exists() && !info.isDir();
}

QString AddTrailingSep(const QString& path, const QString& separator) {
    if (path.isEmpty()) return {};
    // For example, "C:\data" with "\" gives "C:\data\", and "C:\data\" is returned unchanged.
    if (path.endsWith(separator)) return path;
    return path + separator;
}

} // namespace tcpsrv
