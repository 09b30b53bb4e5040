#pragma once

#include "host/ConsoleState.h"

#include <QObject>
#include <QTimer>

namespace tcpsrv {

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
    };

    explicit ServerHost(QObject* parent = nullptr);

    // Start-up steps up to the armed automatic start. False after a loud
    // "sub_Main" entry when the host cannot go on.
    bool startUp(const Options& options);

    ConsoleState& state() { return state_; }
    const ConsoleState& state() const { return state_; }
    bool automaticStartPending() const { return timerStart_.isActive(); }

public slots:
    void startService();
    // The exit as confirmed by the operator (headless: always confirmed).
    void exitServer();

signals:
    void serviceStartRequested();
    void exitFinished();

private:
    void onTimerStart();

    ConsoleState state_;
    QTimer timerStart_;
};

} // namespace tcpsrv
