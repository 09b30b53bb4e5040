/*
 * Maps Windows-style paths onto local ones. anchorOf picks a root for the drive letter, UNC share
 * or relative path; by default it lies under {folder}, unless the INI's DRIVES section names
 * another. resolveComponents then walks the rest of the path, matching each existing name without
 * regard to case. mapClientPath and mapBelow also require the result to stay within its root, and
 * toLocalPath fills in the folder and INI from the process settings.
 */
#include "base/WinPaths.h"

#include "base/Ini.h"
#include "base/ProcessSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace tcpsrv {

namespace {

const QRegularExpression& separators() {
    // A run of separators counts as one: "a\\b//c" splits into a, b and c.
    static const QRegularExpression re(QStringLiteral("[\\\\/]+"));
    return re;
}

bool isSeparator(QChar c) {
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// A configured root may itself be relative: it then lives under {folder}.
QString rootFor(const QString& configured, const QString& fallback, const QString& folder) {
    // An empty setting, whether absent or blank, uses the built-in root.
    if (configured.isEmpty()) return fallback;
    if (QDir::isAbsolutePath(configured)) return configured;
    return folder + QLatin1Char('/') + configured;
}

// Appends the components to the root, matching each one without regard to
// case when its exact spelling does not exist.
QString resolveComponents(QString current, const QString& rest) {
    const QStringList parts = rest.split(separators(), Qt::SkipEmptyParts);
    // A listing is tried only while every directory so far exists. After the first missing one,
    // the later components are appended as given.
    bool parentExists = QFileInfo(current).isDir();
    for (const QString& part : parts) {
        QString next = current + QLatin1Char('/') + part;
        // The exact spelling is tried first; "." and ".." are never matched and are appended
        // literally.
        if (parentExists && !QFileInfo::exists(next) && part != QLatin1String(".") &&
            part != QLatin1String("..")) {
            // When several entries differ only in case, the first one in listing order wins.
            const QStringList entries = QDir(current).entryList(QDir::AllEntries | QDir::Hidden |
                                                                QDir::System | QDir::NoDotAndDotDot);
            for (const QString& entry : entries) {
                if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                    next = current + QLatin1Char('/') + entry;
                    break;
                }
            }
        }
        parentExists = parentExists && QFileInfo(next).isDir();
        current = next;
    }
    return current;
}

// Where a Windows path lands before its components are resolved: the root it
// goes through (a drive, a share or the home) and the rest below that root.
struct Anchor {
    QString root;
    QString rest;
    bool posix = false;    // an absolute local path, taken as it is
    bool climbing = false; // a share named "." or ".." would put the root itself elsewhere
};

Anchor anchorOf(const QString& path, const QString& folder, const QString& iniFile) {
    // Drops one trailing slash, unless the folder is "/" itself.
    const QString home = folder.endsWith(QLatin1Char('/')) && folder.size() > 1 ? folder.chopped(1) : folder;

    // Drive letter: "C:\rest", "C:/rest", "C:rest".
    if (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter() && path[0].unicode() < 128) {
        const QString letter = path.left(1).toUpper();
        const QString root = rootFor(ReadIni(iniFile, QStringLiteral("DRIVES"), letter),
                                     home + QStringLiteral("/drives/") + letter.toLower(), home);
        return {root, path.mid(2)};
    }

    // UNC: "\\HOST\SHARE\rest" (either separator).
    if (path.size() > 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        const QStringList parts = path.split(separators(), Qt::SkipEmptyParts);
        // With fewer than two names, as in "\\HOST", the path falls through to the later cases.
        if (parts.size() >= 2) {
            const QString host = parts[0];
            const QString share = parts[1];
            // The key keeps the client's spelling. The built-in root lowers host and share:
            // "\\Srv\Pub\a" with no entry maps to {home}/unc/srv/pub/a.
            const QString key = QStringLiteral("\\\\") + host + QLatin1Char('\\') + share;
            const QString root = rootFor(
                ReadIni(iniFile, QStringLiteral("DRIVES"), key),
                home + QStringLiteral("/unc/") + host.toLower() + QLatin1Char('/') + share.toLower(), home);
            const auto dots = [](const QString& name) {
                return name == QLatin1String(".") || name == QLatin1String("..");
            };
            return {root, parts.mid(2).join(QLatin1Char('/')), false, dots(host) || dots(share)};
        }
    }

    // Any other path that starts with "/" is a local absolute path and is used unchanged.
    if (path.startsWith(QLatin1Char('/'))) return {QString(), path, true};
    // Everything else is relative to {folder}.
    return {home, path};
}

bool isInside(const QString& path, const QString& root) {
    // cleanPath folds "..", so "/r/a/../../x" becomes "/x", which lies outside "/r". The check
    // compares the cleaned text only.
    const QString cleanRoot = QDir::cleanPath(root);
    const QString cleanPath = QDir::cleanPath(path);
    // The root "/" is handled apart, since appending "/" to it would give "//".
    if (cleanRoot == QLatin1String("/")) return cleanPath.startsWith(QLatin1Char('/'));
    // The trailing "/" keeps "/root2" from counting as inside "/root".
    return cleanPath == cleanRoot || cleanPath.startsWith(cleanRoot + QLatin1Char('/'));
}

} // namespace

QString mapWindowsPath(const QString& path, const QString& folder, const QString& iniFile) {
    if (path.isEmpty()) return {};
    const Anchor anchor = anchorOf(path, folder, iniFile);
    // A local absolute path is returned as given, without resolving or a containment check.
    if (anchor.posix) return path;
    return resolveComponents(anchor.root, anchor.rest);
}

std::optional<QString> mapClientPath(const QString& path, const QString& folder, const QString& iniFile) {
    if (path.isEmpty()) return std::nullopt;
    const Anchor anchor = anchorOf(path, folder, iniFile);
    // Absolute local paths and shares named "." or ".." are refused outright, as is any result
    // that leaves its root.
    if (anchor.posix || anchor.climbing) return std::nullopt;
    const QString local = resolveComponents(anchor.root, anchor.rest);
    if (!isInside(local, anchor.root)) return std::nullopt;
    return local;
}

std::optional<QString> mapBelow(const QString& localFolder, const QString& relativePath) {
    // The result must stay at or below localFolder once ".." parts are folded, or no path is
    // returned.
    const QString local = resolveComponents(localFolder, relativePath);
    if (!isInside(local, localFolder)) return std::nullopt;
    return local;
}

QString toLocalPath(const QString& path) {
    const ProcessSettings& g = processSettings();
    // With no Folder set, the current working folder is used.
    const QString folder = g.Folder.isEmpty() ? QDir::currentPath() : g.Folder;
    return mapWindowsPath(path, folder, g.IniFile);
}

} // namespace tcpsrv
