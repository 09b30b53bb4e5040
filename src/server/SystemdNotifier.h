#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

namespace tcpsrv {

// Tells systemd how the service is doing through the datagram socket named in
// NOTIFY_SOCKET: READY=1 once the service serves, STOPPING=1 at the exit and
// WATCHDOG=1 from a timer of the event loop it lives on. When that loop stalls
// (a handler stuck in a database call), the messages stop and systemd restarts
// the server. Without NOTIFY_SOCKET (not started by systemd) it does nothing.
class SystemdNotifier : public QObject {
    Q_OBJECT
public:
    explicit SystemdNotifier(QObject* parent = nullptr);

    bool enabled() const { return !socketPath_.isEmpty(); }
    // Half the watchdog time systemd asked for; 0 when it asked for none.
    int watchdogIntervalMs() const { return watchdogIntervalMs_; }

    void ready();
    void stopping();
    // Before the server replaces itself in place: the same process comes back
    // with READY=1, so systemd waits for it instead of seeing a stop.
    void reloading();
    // Starts the WATCHDOG=1 messages when systemd asked for them.
    void startWatchdog();

    // Sends one message; false when there is no socket or it cannot be reached.
    bool send(const QByteArray& message);

private:
    QByteArray socketPath_;
    int watchdogIntervalMs_ = 0;
    QTimer watchdog_;
};

} // namespace tcpsrv
