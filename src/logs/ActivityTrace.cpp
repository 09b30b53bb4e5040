#include "logs/ActivityTrace.h"

#include "base/Clock.h"
#include "base/ProcessSettings.h"
#include "logs/ActivityLog.h"
#include "logs/ErrorLog.h"
#include "logs/LogHub.h"
#include "logs/SecretMask.h"
#include "text/Big5.h"

#include <QFile>

namespace tcpsrv {

void WriteFGLog(const QString& kind, const QString& message) {
    const QDateTime now = currentDateTime();
    const QString safe = maskSecrets(message);
    LogHub& hub = LogHub::instance();
    hub.activity().add(now, kind, safe);
    hub.publishActivity(now, kind, safe);
}

void WriteLog(const QString& text, const QString& file) {
    const QString target = file.isEmpty() ? processSettings().LogFile : file;
    if (target.isEmpty()) return;
    QFile f(target);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        QuietError(QStringLiteral("WriteLog"), OpError{ErrNo::FileAccess, f.errorString()});
        return;
    }
    const QString line = currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" => ") +
                         maskSecrets(text) + QStringLiteral("\r\n");
    if (f.write(toBig5(line)) < 0) QuietError(QStringLiteral("WriteLog"), OpError{ErrNo::FileAccess, f.errorString()});
}

} // namespace tcpsrv
