/*
 * Runs the server process from start-up to exit. startUp sets the working folder, loads the
 * process settings, makes the LOG folder, builds the Service, attaches the monitor to it and
 * forwards its signals, then arms a single-shot timer that calls startService. startService starts
 * the service and reports readiness to the systemd notifier. Both exit paths settle the order
 * intake, clear the status line and send the close notices, in that order, before exitFinished.
 * The console state is a reference into the shared context, so each consoleChanged carries what
 * the service itself last wrote there.
 */
#include "server/ServerHost.h"

#include "base/FileHelpers.h"
#include "base/Ini.h"
#include "base/ProcessSettings.h"
#include "base/SelfRestart.h"
#include "base/UserSettings.h"
#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "logs/StatusLine.h"
#include "protocol/ConnectionListener.h"
#include "server/ConsoleSetup.h"
#include "server/ProcessStartup.h"
#include "server/Service.h"
#include "text/NumericText.h"

#include <QDir>

namespace tcpsrv {

ServerHost::ServerHost(QObject* parent) : QObject(parent) {
    timerStart_.setSingleShot(true);
    connect(&timerStart_, &QTimer::timeout, this, &ServerHost::onTimerStart);
    // The context can reach the private endForRestart only through this callback, which passes on
    // its result unchanged.
    context_.endForRestart = [this](bool reExecute, QString* error) {
        return endForRestart(reExecute, error);
    };
    // Every exit, whether normal, after a fatal database error or after a failed start, also tells
    // the notifier that the process is stopping.
    connect(this, &ServerHost::exitFinished, &notifier_, &SystemdNotifier::stopping);
}

ServerHost::~ServerHost() = default;

bool ServerHost::startUp(const Options& options) {
    const QString label = QStringLiteral("sub_Main");
    // The watchdog starts before any step that can return false.
    notifier_.startWatchdog();
    // When the folder cannot become the working folder, start-up returns false before any settings
    // are read.
    if (!QDir::setCurrent(options.folder)) {
        LoudError(label, OpError{ErrNo::PathNotFound, QStringLiteral("找不到路徑: ") + options.folder});
        return false;
    }
    // A failing InitGlobal has written its own entry; start-up goes on.
    InitGlobal(options.prog + QStringLiteral(".INI"), options.folder, options.prog);
    // Kept here because startService reads it later, possibly when the timer fires.
    exitWhenStartFails_ = options.exitWhenStartFails;

    // Folder is read only after InitGlobal has filled the process settings.
    const QString logFolder = processSettings().Folder + QStringLiteral("/LOG");
    // An existing folder is left as it is, and mkpath also makes any missing parent folders.
    if (!DirExists(logFolder) && !QDir().mkpath(logFolder)) {
        LoudError(label, OpError{ErrNo::FileAccess, QStringLiteral("無法建立資料夾: ") + logFolder});
        return false;
    }

    // The result decides only whether the automatic start is armed; the service is built either
    // way.
    const bool formReady = FormLoad(state_, options.executablePath);
    service_ = std::make_unique<Service>(context_);
    service_->setDebugMode(options.debug);
    // The monitor is attached once the service exists, because it wraps the service's command
    // handlers and subscribes to its signals.
    monitor_.attach(*service_, context_);
    connect(service_.get(), &Service::runningChanged, this, [this](bool running) {
        emit runningChanged(running);
        emit consoleChanged(state_);
    });
    connect(&service_->listener(), &ConnectionListener::connectionsChanged, this,
            &ServerHost::connectionsChanged);
    // A failed main connection ends the process with status 1, whatever exitWhenStartFails says.
    connect(service_.get(), &Service::fatalError, this, [this](const QString& message) {
        LoudError(QStringLiteral("cmdStart_Click"), OpError{ErrNo::Database, message});
        emit exitFinished(1);
    });
    emit consoleChanged(state_);
    if (!formReady) return true; // the window stays, without its automatic start

    // A negative delay counts as 0. For example, 30 gives 30000 ms, and 0 fires on the next turn
    // of the event loop.
    timerStart_.start(std::max(0, options.startDelaySeconds) * 1000);
    state_.StatusText = QStringLiteral("本作業30秒後自動啟動");
    DispElaMsg(state_.StatusText);
    return true;
}

void ServerHost::onTimerStart() {
    WriteLog(QStringLiteral("TimerStart_Timer"));
    startService(); // stops the timer: it fires once
}

void ServerHost::startService() {
    timerStart_.stop();
    // The timer is stopped first, so a manual start cancels the pending automatic one. A call made
    // before startUp, or while the service is running, then does nothing.
    if (!service_ || service_->isRunning()) return;
    oldLogs_.start(processSettings().Folder + QStringLiteral("/LOG"), processSettings().IniFile);
    // When the start fails and exitWhenStartFails is false, control falls through to the refresh,
    // so the view shows the stopped service.
    if (service_->start()) {
        notifier_.ready();
    } else if (exitWhenStartFails_) {
        // The loud entry that says why is written; the manager may restart it.
        emit exitFinished(1);
        return;
    }
    monitor_.refresh(); // the databases it opened
}

void ServerHost::stopService() {
    if (service_ && service_->isRunning()) service_->stop();
}

void ServerHost::setDebugMode(bool on) {
    if (service_) service_->setDebugMode(on);
}

bool ServerHost::setConnectionPassword(const QString& password) {
    // The password is saved before the state changes, so a failed save leaves the old password in
    // effect.
    const bool saved =
        SaveUserSetting(QStringLiteral("Zelo"), settingsSection(), QStringLiteral("LoginPWD"), password);
    if (saved) {
        state_.ConnectionPassword = password;
        emit consoleChanged(state_);
    } else {
        LoudError(
            QStringLiteral("fmTCPSrv_cmdSetPWD_Click"),
            OpError{ErrNo::FileAccess, QStringLiteral("無法儲存使用者設定: ") + UserSettings::defaultPath()});
    }
    // Sent on both outcomes, carrying whether the save succeeded.
    emit passwordChanged(saved);
    return saved;
}

void ServerHost::reloadSettings() {
    const QString ini = processSettings().IniFile;
    const QString echo = QStringLiteral("ECHO");
    state_.ShutDownTime =
        GetUserSetting(QStringLiteral("ZORBINE"), settingsSection(), QStringLiteral("ShutDownTime"));
    state_.EchoPassword = ReadIni(ini, echo, QStringLiteral("Password"));
    state_.CycleTime = static_cast<long>(numericValue(ReadIni(ini, echo, QStringLiteral("CycleTime"))));
    const QString port = ReadIni(ini, echo, QStringLiteral("PortNo"));
    // An empty PortNo falls back to 1777.
    state_.EchoPort = port.isEmpty() ? QStringLiteral("1777") : port;
    state_.EchoServerIP = ReadIni(ini, echo, QStringLiteral("ServerIP"));
    emit consoleChanged(state_);
}

bool ServerHost::endForRestart(bool reExecute, QString* error) {
    context_.intake.settle(); // what was acknowledged is stored before the notices go
    state_.StatusText.clear();
    SetStatusText(QString());
    if (service_) service_->sendCloseNotices();
    // Without re-execution this is a plain exit with status 0.
    if (!reExecute) {
        emit exitFinished(0);
        return true;
    }
    // The entry is written first, because a successful reExecuteSelf does not come back.
    WriteLog(QStringLiteral("RSTART"));
    return reExecuteSelf(error); // returns only when it failed
}

void ServerHost::exitServer() {
    context_.intake.settle(); // what was acknowledged is stored before the notices go
    state_.StatusText.clear();
    SetStatusText(QString());
    if (service_) service_->sendCloseNotices();
    // The current password is saved once more. A failure here is only a quiet entry, and the exit
    // still goes on with status 0.
    if (!SaveUserSetting(QStringLiteral("Zelo"), settingsSection(), QStringLiteral("LoginPWD"),
                         state_.ConnectionPassword))
        QuietError(
            QStringLiteral("cmdExit_Click"),
            OpError{ErrNo::FileAccess, QStringLiteral("無法儲存使用者設定: ") + UserSettings::defaultPath()});
    emit exitFinished(0);
}

} // namespace tcpsrv
