/*
 * Runs the server host on its own thread and joins it to the console. A plain anchor object on
 * that thread is the context for blocking calls that create and start the host there, and later
 * delete it there. attach wires the host and log signals to the window, and the window's requests
 * to the host, all with queued connections. stopThread deletes the host before quitting and
 * waiting, and the destructor calls it.
 */
#include "gui/ServiceThread.h"

#include "gui/ConsoleWindow.h"
#include "logs/LogHub.h"

namespace tcpsrv {

ServiceThread::ServiceThread(QObject* parent) : QObject(parent) {
    thread_.setObjectName(QStringLiteral("service"));
    // The anchor is deleted with deleteLater once the thread finishes.
    anchor_ = new QObject;
    anchor_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, anchor_, &QObject::deleteLater);
    thread_.start();
}

ServiceThread::~ServiceThread() {
    stopThread();
}

// BlockingQueuedConnection waits until the host is gone, so a call from the service thread itself
// would deadlock. A second call returns at the running check.
void ServiceThread::stopThread() {
    if (!thread_.isRunning()) return;
    // The host (its sockets and database connections) ends on its own thread.
    QMetaObject::invokeMethod(
        anchor_,
        [this] {
            delete host_;
            host_ = nullptr;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

// Blocks the caller until the host exists and its startUp has returned on the service thread; ok
// can be a reference because the caller is waiting.
bool ServiceThread::startUp(const ServerHost::Options& options, ConsoleWindow* window) {
    bool ok = false;
    QMetaObject::invokeMethod(
        anchor_,
        [this, &ok, options, window] {
            // Created inside the lambda, the host belongs to the service thread.
            host_ = new ServerHost;
            // Queued across the threads: the window gets the news after the fact.
            connect(host_, &ServerHost::exitFinished, this, &ServiceThread::exitFinished,
                    Qt::QueuedConnection);
            if (window) attach(*window);
            ok = host_->startUp(options);
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

void ServiceThread::attach(ConsoleWindow& window) {
    LogHub& hub = LogHub::instance();
    connect(&hub, &LogHub::activityAdded, &window, &ConsoleWindow::addActivity, Qt::QueuedConnection);
    connect(&hub, &LogHub::statusChanged, &window, &ConsoleWindow::showStatus, Qt::QueuedConnection);
    connect(&hub, &LogHub::loudErrorRaised, &window, &ConsoleWindow::showLoudError, Qt::QueuedConnection);
    connect(host_, &ServerHost::consoleChanged, &window, &ConsoleWindow::showConsole, Qt::QueuedConnection);
    connect(host_, &ServerHost::runningChanged, &window, &ConsoleWindow::setRunning, Qt::QueuedConnection);
    connect(host_, &ServerHost::connectionsChanged, &window, &ConsoleWindow::setConnections,
            Qt::QueuedConnection);
    connect(host_, &ServerHost::passwordChanged, &window, &ConsoleWindow::onPasswordChanged,
            Qt::QueuedConnection);
    connect(&window, &ConsoleWindow::startRequested, host_, &ServerHost::startService, Qt::QueuedConnection);
    connect(&window, &ConsoleWindow::stopRequested, host_, &ServerHost::stopService, Qt::QueuedConnection);
    connect(&window, &ConsoleWindow::debugModeChanged, host_, &ServerHost::setDebugMode,
            Qt::QueuedConnection);
    connect(&window, &ConsoleWindow::passwordChangeRequested, host_, &ServerHost::setConnectionPassword,
            Qt::QueuedConnection);
    connect(&window, &ConsoleWindow::settingsChanged, host_, &ServerHost::reloadSettings,
            Qt::QueuedConnection);
    connect(&window, &ConsoleWindow::exitRequested, host_, &ServerHost::exitServer, Qt::QueuedConnection);
}

// Queued, so it returns at once; with no host it does nothing.
void ServiceThread::requestExit() {
    if (host_) QMetaObject::invokeMethod(host_, &ServerHost::exitServer, Qt::QueuedConnection);
}

} // namespace tcpsrv
