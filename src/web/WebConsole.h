#pragma once

#include <QObject>
#include <QString>
#include <QThread>

namespace tcpsrv {

class ServiceMonitor;
class WebServer;

// The web console of a running server: its HTTP server on a thread of its
// own ("web"), fed by the service monitor and the log hub.
class WebConsole : public QObject {
    Q_OBJECT
public:
    explicit WebConsole(ServiceMonitor& monitor, QObject* parent = nullptr);
    ~WebConsole() override; // stops the server (on its thread) and the thread

    // Serves as INI [PARAM] WebPort and the rest say. True when it serves or
    // is switched off (WebPort 0); false after an error entry when it cannot
    // serve (the service goes on without it).
    bool start(const QString& iniFile, const QString& folder, const QString& prog);
    // The port it listens on; 0 when it does not.
    quint16 port() const { return port_; }

private:
    ServiceMonitor& monitor_;
    QThread thread_;
    WebServer* server_ = nullptr; // lives on thread_, deleted there
    quint16 port_ = 0;
};

} // namespace tcpsrv
