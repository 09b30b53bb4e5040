#pragma once

#include "logs/OldLogFiles.h"
#include "protocol/ServiceContext.h"
#include "server/ServiceMonitor.h"
#include "server/SystemdNotifier.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace tcpsrv {

class Service;

// The server's life from start-up to exit: process settings, console state,
// the automatic start of service and the orderly exit. The console window and
// the headless front end both drive it through its slots.
class ServerHost : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString folder;
        QString prog;
        QString executablePath;
        int startDelaySeconds = 30;
        bool debug = false;
        // A start of service that fails ends the process with status 1.
        bool exitWhenStartFails = false;
    };

    explicit ServerHost(QObject* parent = nullptr);
    ~ServerHost() override;

    // Start-up steps up to the armed automatic start. False after a loud
    // "sub_Main" entry when the host cannot go on.
    bool startUp(const Options& options);

    ConsoleState& state() { return context_.console; }
    const ConsoleState& state() const { return context_.console; }
    ServiceContext& context() { return context_; }
    bool automaticStartPending() const { return timerStart_.isActive(); }
    // Null until start-up has made it.
    Service* service() { return service_.get(); }
    SystemdNotifier& notifier() { return notifier_; }
    // What the web console reads (from its own thread) and the metrics.
    ServiceMonitor& monitor() { return monitor_; }

public slots:
    void startService();
    void stopService();
    // The exit as confirmed by the operator (headless: always confirmed).
    void exitServer();

    // The console's own settings. Each reports back through consoleChanged
    // (and a loud entry when a value cannot be kept).
    void setDebugMode(bool on);
    // A new connection password, kept in the per-user settings before it
    // takes effect; false when it could not be saved.
    bool setConnectionPassword(const QString& password);
    // After the settings dialog: the shutdown time and the echo settings
    // are read again so the timers use them at once.
    void reloadSettings();

signals:
    // The process ends with this status.
    void exitFinished(int status);
    // A copy of the console state whenever what the window shows changed.
    void consoleChanged(const tcpsrv::ConsoleState& state);
    void runningChanged(bool running);
    void connectionsChanged(int connections);
    void passwordChanged(bool saved);

private:
    void onTimerStart();
    bool endForRestart(bool reExecute, QString* error);

    // First: the service's command table and its queued orders call it until they go.
    ServiceMonitor monitor_;
    ServiceContext context_; // before the service, which works on it
    ConsoleState& state_ = context_.console;
    QTimer timerStart_;
    std::unique_ptr<Service> service_;
    SystemdNotifier notifier_;
    OldLogFiles oldLogs_;
    bool exitWhenStartFails_ = false;
};

} // namespace tcpsrv
