#pragma once

#include "server/ServerHost.h"

#include <QObject>
#include <QThread>

namespace tcpsrv {

class ConsoleWindow;

// With a window, the service runs on a thread of its own: painting, dialogs
// and the print preview can never hold up a terminal. The window and the
// service meet only through queued signals.
class ServiceThread : public QObject {
    Q_OBJECT
public:
    explicit ServiceThread(QObject* parent = nullptr);
    ~ServiceThread() override; // ends the service and its thread

    // Makes the server host on the service thread, connects the window's
    // requests and the service's reports (when there is a window), and runs
    // the start-up there. False when start-up failed (its loud entry is written).
    bool startUp(const ServerHost::Options& options, ConsoleWindow* window);
    // The operator (or a termination signal) confirmed the exit.
    void requestExit();
    // The host on the service thread (after startUp); other threads only
    // read what it offers them across threads (its monitor).
    ServerHost* host() const { return host_; }

signals:
    // The service said goodbye to its clients; the process ends with this status.
    void exitFinished(int status);

private:
    void attach(ConsoleWindow& window);
    void stopThread();

    QThread thread_;
    QObject* anchor_ = nullptr; // lives on the service thread; runs calls there
    ServerHost* host_ = nullptr;
};

} // namespace tcpsrv
