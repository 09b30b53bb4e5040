#pragma once

#include <QString>

#include <optional>

namespace tcpsrv {

// Maps a Windows path as clients and settings write it ("C:\QV35\DAT",
// "\\DBSRV\QV35\DAT\MSG20240105.txt", "C:/MENU") to a local path.
//  - "X:\rest" goes through INI "DRIVES"/"X", default {folder}/drives/x;
//  - "\\HOST\SHARE\rest" through "DRIVES"/"\\HOST\SHARE", default {folder}/unc/host/share;
//  - an absolute POSIX path passes through unchanged;
//  - anything else is relative to {folder}.
// "\" and "/" both separate. A component missing under its exact name is
// replaced by an existing one that differs only in letter case.
QString mapWindowsPath(const QString& path, const QString& folder, const QString& iniFile);

// mapWindowsPath for a path that came from a client: it must stay inside the
// drive, share or home it names, so an absolute local path, or one whose ".."
// climbs above its root, gives nothing.
std::optional<QString> mapClientPath(const QString& path, const QString& folder, const QString& iniFile);

// A relative path written the Windows way below a local folder, matched
// without regard to case like the rest; nothing when it climbs out of it.
std::optional<QString> mapBelow(const QString& localFolder, const QString& relativePath);

// mapWindowsPath with the process's own folder and INI file.
QString toLocalPath(const QString& path);

} // namespace tcpsrv
