/*
 * Reads the host name and the account name of the effective user.
 */
#include "base/SystemNames.h"

#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace tcpsrv {

QString machineName() {
    return QSysInfo::machineHostName();
}

QString loginName() {
    // The USER environment variable is used only when the account database has no entry or no
    // name.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace tcpsrv
