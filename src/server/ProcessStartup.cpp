/*
 * Fills the process-wide settings at startup from the home folder and its INI. It makes that
 * folder the current directory, builds the paths of the INI, log and error files, and trims
 * oversized logs. It then reads the running log limit and the PARAM values, using a default for
 * each one the INI leaves empty.
 */
#include "server/ProcessStartup.h"

#include "base/Ini.h"
#include "base/ProcessSettings.h"
#include "base/SystemNames.h"
#include "logs/ErrorLog.h"
#include "logs/LogRotation.h"
#include "server/ConsoleSetup.h"

#include <QDir>

namespace tcpsrv {

// Rotates the file only when it is larger than the startup limit.
void trimLogFile(const QString& path) {
    LogRotation::rotateIfLargerThanStartUpLimit(path);
}

bool InitGlobal(const QString& iniFileName, const QString& folder, const QString& prog) {
    ProcessSettings& g = processSettings();
    // A folder that cannot be entered is reported loudly, and setup stops with false before any
    // setting is written.
    if (!QDir::setCurrent(folder)) {
        LoudError(QStringLiteral("InitGlobal"), OpError{76, QStringLiteral("找不到路徑: ") + folder});
        return false;
    }
    // Every path is built from the absolute folder, so all of them stay valid if the current
    // directory changes later. The log and error files are named after prog with .LOG and .ERR.
    const QString base = QDir(folder).absolutePath();
    g.Folder = base;
    g.Prog = prog;
    g.IniFile = base + QLatin1Char('/') + iniFileName;
    g.LogFile = base + QLatin1Char('/') + prog + QStringLiteral(".LOG");
    g.ErrFile = base + QLatin1Char('/') + prog + QStringLiteral(".ERR");

    trimLogFile(g.LogFile);
    trimLogFile(g.ErrFile);
    LogRotation::readRunningLimit(g.IniFile);

    const QString section = QStringLiteral("PARAM");
    // An empty INI value counts as missing and takes the fallback.
    auto param = [&](const char* key, const QString& fallback) {
        const QString v = ReadIni(g.IniFile, section, QLatin1String(key));
        return v.isEmpty() ? fallback : v;
    };
    g.CustName = param("CustName", {});
    g.Calendar = param("Calendar", QStringLiteral("YYYY/MM/DD"));
    g.DateSep = param("DateSep", QStringLiteral("/"));
    g.LogoFile = param("LogoFile", {});
    // Without DefUserID, the user is the login name cut to 20 characters.
    g.UserID = param("DefUserID", loginName().left(20));
    g.ComputerName = machineName();
    g.AmtFmt = param("AmtFmt", QStringLiteral("#,##0"));
    // The SQL timeout defaults to 15 seconds. It is read with the bounds 1 and 86400 seconds (24
    // hours).
    g.SqlTimeoutSeconds = static_cast<int>(
        integerSetting(g.IniFile, section, QStringLiteral("SqlTimeoutSeconds"), 15, 1, 24 * 3600));
    return true;
}

} // namespace tcpsrv
