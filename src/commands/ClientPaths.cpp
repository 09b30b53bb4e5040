#include "commands/ClientPaths.h"

#include "base/ProcessSettings.h"
#include "base/WinPaths.h"

#include <QDir>
#include <QRegularExpression>

namespace tcpsrv {

bool resolveClientPath(const QString& windowsPath, QString* localPath, const QString& folder,
                       const QString& iniFile) {
    if (windowsPath.isEmpty()) return false;
    // Two leading separators name a share; one "/" alone names the local root.
    const bool unc = windowsPath.size() > 1 && (windowsPath[0] == u'\\' || windowsPath[0] == u'/') &&
                     (windowsPath[1] == u'\\' || windowsPath[1] == u'/');
    if (windowsPath.startsWith(u'/') && !unc) return false;
    static const QRegularExpression separators(QStringLiteral("[\\\\/]+"));
    QString rest = windowsPath;
    if (rest.size() >= 2 && rest[1] == u':') rest = rest.mid(2); // "C:..\x" climbs too
    for (const QString& part : rest.split(separators, Qt::SkipEmptyParts)) {
        if (part.trimmed() == u"..") return false;
    }
    const ProcessSettings& g = processSettings();
    const QString home = !folder.isEmpty() ? folder : g.Folder.isEmpty() ? QDir::currentPath() : g.Folder;
    // "//x" is no share ("\\HOST\SHARE" names one) and would map to "/x".
    const std::optional<QString> mapped =
        mapClientPath(windowsPath, home, iniFile.isEmpty() ? g.IniFile : iniFile);
    if (!mapped) return false;
    *localPath = *mapped;
    return !localPath->isEmpty();
}

} // namespace tcpsrv
