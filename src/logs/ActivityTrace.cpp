#include "logs/ActivityTrace.h"

#include "base/Clock.h"
#include "base/ProcessSettings.h"
#include "logs/ActivityLog.h"
#include "logs/ErrorLog.h"
#include "logs/HomeDisk.h"
#include "logs/LogHub.h"
#include "logs/LogRotation.h"
#include "logs/SecretMask.h"
#include "text/Big5.h"
#include "text/ControlChars.h"

namespace tcpsrv {

namespace {

void addHere(const QDateTime& when, const QString& kind, const QString& message) {
    LogHub& hub = LogHub::instance();
    hub.activity().add(when, kind, message);
    hub.publishActivity(when, kind, message);
}

} // namespace

void WriteFGLog(const QString& kind, const QString& message) {
    const QDateTime now = currentDateTime();
    // Client text may carry line breaks: written out, it can never forge an entry.
    const QString safe = escapeControlCharacters(maskSecrets(message));
    const QString safeKind = escapeControlCharacters(kind);
    // The grid belongs to the service's thread: an entry made on another
    // (the web console's, a worker's) is handed to it, stamped when made.
    if (LogHub::instance().queueToActivityContext([now, safeKind, safe] { addHere(now, safeKind, safe); }))
        return;
    addHere(now, safeKind, safe);
}

void postFGLog(const QString& kind, const QString& message) {
    WriteFGLog(kind, message);
}

void WriteLog(const QString& text, const QString& file) {
    const QString target = file.isEmpty() ? processSettings().LogFile : file;
    if (target.isEmpty()) return;
    const QString line = currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                         QStringLiteral(" => ") + escapeControlCharacters(maskSecrets(text)) +
                         QStringLiteral("\r\n");
    QString why;
    bool noRoom = false;
    if (LogRotation::appendEntry(target, toBig5(line), &why, &noRoom))
        HomeDisk::written(HomeDisk::Writer::Log);
    else if (noRoom) // said once, for every writer, while the disk stays full
        HomeDisk::noRoom(HomeDisk::Writer::Log, QStringLiteral("WriteLog"),
                         target + QStringLiteral(": ") + why);
    else
        QuietError(QStringLiteral("WriteLog"), OpError{ErrNo::FileAccess, why});
}

} // namespace tcpsrv
