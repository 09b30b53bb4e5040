#include "logs/ActivityTrace.h"

#include "base/Clock.h"
#include "base/ProcessSettings.h"
#include "logs/ActivityLog.h"
#include "logs/ErrorLog.h"
#include "logs/LogHub.h"
#include "logs/LogRotation.h"
#include "logs/SecretMask.h"
#include "text/Big5.h"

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
    const QString line = currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" => ") +
                         maskSecrets(text) + QStringLiteral("\r\n");
    QString why;
    if (!LogRotation::appendEntry(target, toBig5(line), &why))
        QuietError(QStringLiteral("WriteLog"), OpError{ErrNo::FileAccess, why});
}

} // namespace tcpsrv
