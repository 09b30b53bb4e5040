#pragma once

#include <QObject>
#include <QTimer>

namespace tcpsrv {

struct ConsoleState;

// Shuts the machine down during the minute ShutDownTime names, by running
// the INI's "PARAM"/"ShutdownCommand" (default "systemctl poweroff").
class ShutdownTimer : public QObject {
    Q_OBJECT
public:
    explicit ShutdownTimer(const ConsoleState& state, QObject* parent = nullptr);

    void start() { timer_.start(); }
    void stop() { timer_.stop(); }
    bool isActive() const { return timer_.isActive(); }

    // One tick of the one-second timer.
    void tick();

    static QString shutdownCommand();

private:
    const ConsoleState& state_;
    QTimer timer_;
    QString firedMinute_; // the command runs once for its minute, not on every tick of it
};

} // namespace tcpsrv
