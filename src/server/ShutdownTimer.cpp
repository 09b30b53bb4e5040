/*
 * A one-second timer compares the clock's HH:mm with the console's ShutDownTime and, on a match,
 * runs the shutdown command detached through /bin/sh -c. The command is read from the INI each
 * time it fires.
 */
#include "server/ShutdownTimer.h"

#include "base/Clock.h"
#include "base/Ini.h"
#include "base/ProcessSettings.h"
#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "protocol/ConsoleState.h"

#include <QProcess>

namespace tcpsrv {

ShutdownTimer::ShutdownTimer(const ConsoleState& state, QObject* parent) : QObject(parent), state_(state) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &ShutdownTimer::tick);
}

QString ShutdownTimer::shutdownCommand() {
    const QString configured =
        ReadIni(processSettings().IniFile, QStringLiteral("PARAM"), QStringLiteral("ShutdownCommand"));
    return configured.isEmpty() ? QStringLiteral("systemctl poweroff") : configured;
}

void ShutdownTimer::tick() {
    const QDateTime now = currentDateTime();
    const QString hhmm = now.toString(QStringLiteral("HH:mm"));
    // The match is a text comparison, so ShutDownTime must be zero-padded (07:30, not 7:30); an
    // empty time never fires.
    if (state_.ShutDownTime.isEmpty() || state_.ShutDownTime != hhmm) return;
    const QString minute = now.toString(QStringLiteral("yyyyMMddHHmm"));
    // Keying on the date as well as the minute skips the other ticks of that minute, yet fires
    // again on the next day.
    if (firedMinute_ == minute) return;
    firedMinute_ = minute;

    const QString command = shutdownCommand();
    WriteLog(QStringLiteral("ShutDown: ") + command);
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}))
        LoudError(QStringLiteral("fmTCPSrv_Timer1_Timer"),
                  OpError{ErrNo::FileNotFound, QStringLiteral("無法執行關機指令: ") + command});
}

} // namespace tcpsrv
