/*
 * Creates the folder if needed and writes PORTNO=3501 into the PARAM section of its tcpsrv.INI;
 * only a failed folder creation returns false.
 */
#include "host/DemoHome.h"

#include "host/Ini.h"

#include <QDir>

namespace tcpsrv {

bool createDemoHome(const QString& folder, QString* error) {
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("cannot create ") + folder;
        return false;
    }
    const QString ini = QDir(folder).absoluteFilePath(QStringLiteral("tcpsrv.INI"));
    WriteIni(ini, QStringLiteral("PARAM"), QStringLiteral("PORTNO"), QStringLiteral("3501"));
    return true;
}

} // namespace tcpsrv
