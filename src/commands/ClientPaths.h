#pragma once

#include <QString>

namespace tcpsrv {

// Maps a path a client named (a Windows path) to the local file system,
// keeping it inside the mapped drives and the home: a path with a ".."
// component or an absolute POSIX path is refused (false). folder and
// iniFile are the home and its INI; empty ones mean the process's own.
bool resolveClientPath(const QString& windowsPath, QString* localPath, const QString& folder = QString(),
                       const QString& iniFile = QString());

} // namespace tcpsrv
