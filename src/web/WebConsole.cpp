/*
 * Runs the web console's HTTP server on a thread of its own and ties the server's lifetime to this
 * object. start reads the settings, creates the server, moves it onto thread_, starts the thread
 * and then blocks until the server reports whether it bound its port. If binding fails, everything
 * is torn down again. Once the server listens, the log hub's activity and error signals are queued
 * to it, so new log entries cross onto the web thread. The destructor deletes the server on its
 * own thread before it stops that thread.
 */
#include "web/WebConsole.h"

#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "logs/LogHub.h"
#include "web/WebServer.h"

namespace tcpsrv {

WebConsole::WebConsole(ServiceMonitor& monitor, QObject* parent) : QObject(parent), monitor_(monitor) {
    thread_.setObjectName(QStringLiteral("web"));
}

WebConsole::~WebConsole() {
    if (server_) {
        // Its sockets and its database connection belong to its thread.
        QMetaObject::invokeMethod(
            server_, [server = server_] { delete server; }, Qt::BlockingQueuedConnection);
        server_ = nullptr;
    }
    // Quit only after the server is gone: the blocking deletion above needs this thread's event
    // loop to still run it.
    thread_.quit();
    thread_.wait();
}

bool WebConsole::start(const QString& iniFile, const QString& folder, const QString& prog) {
    const WebSettings settings = WebSettings::fromIni(iniFile, folder, prog);
    // WebPort 0 switches the console off. No thread or server is made, port_ stays 0, and start
    // still reports success.
    if (settings.port == 0) return true;
    server_ = new WebServer(settings, monitor_);
    // Moved before the thread starts, so the start call, the log slots and the deletion all run on
    // the web thread.
    server_->moveToThread(&thread_);
    thread_.start();
    bool listening = false;
    QString why;
    // Once, at start-up: the thread binds its port and says how it went.
    QMetaObject::invokeMethod(
        server_, [&] { listening = server_->start(&why); }, Qt::BlockingQueuedConnection);
    // On failure the error is recorded quietly and written to the log. The server is then deleted
    // on its thread and the thread stopped, so server_ is null and port() stays 0.
    if (!listening) {
        QuietError(QStringLiteral("WebConsole_Start"),
                   OpError{ErrNo::FileAccess, QStringLiteral("web console: ") + why});
        WriteFGLog(QStringLiteral("WEB"), QStringLiteral("web console not started: ") + why);
        QMetaObject::invokeMethod(
            server_, [server = server_] { delete server; }, Qt::BlockingQueuedConnection);
        server_ = nullptr;
        thread_.quit();
        thread_.wait();
        return false;
    }
    port_ = server_->port();
    LogHub& hub = LogHub::instance();
    connect(&hub, &LogHub::activityAdded, server_, &WebServer::addActivity, Qt::QueuedConnection);
    connect(&hub, &LogHub::errorEntryAdded, server_, &WebServer::addErrorEntry, Qt::QueuedConnection);
    WriteFGLog(
        QStringLiteral("WEB"),
        QStringLiteral("web console on %1://%2:%3/")
            .arg(server_->secure() ? QStringLiteral("https") : QStringLiteral("http"), settings.bindAddress)
            .arg(port_));
    return true;
}

} // namespace tcpsrv
