#pragma once

#include "web/KitchenScreens.h"
#include "web/WebAccess.h"
#include "web/WebData.h"
#include "web/WebPages.h"
#include "web/WebReadings.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <memory>
#include <vector>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponse;
class QWebSocket;

namespace tcpsrv {

class ServiceMonitor;

// Where and how the web console serves (INI [PARAM] of the home).
struct WebSettings {
    quint16 port = 0;                                  // WebPort; 0: no web console
    QString bindAddress = QStringLiteral("127.0.0.1"); // WebBindAddress
    QString certFile;                                  // WebCertFile (HTTPS, on loopback too when given)
    QString keyFile;                                   // WebKeyFile
    QString iniFile;
    QString folder;
    QString prog;
    double alertSeconds = 20; // PrintAlertSeconds

    static WebSettings fromIni(const QString& iniFile, const QString& folder, const QString& prog);
    bool loopbackOnly() const;
};

// The web console's server: HTTP (HTTPS beyond loopback) and the pages'
// sockets, on the thread it is moved to. It reads the service through the
// monitor's copy (a lock, never the service thread's objects), the
// database's state as the service's own links last found it, the printers
// as a thread of its own last read them, and the shop database through a
// connection of its own, opened on its thread; a password check runs on a
// pool thread of its own.
class WebServer : public QObject {
    Q_OBJECT
public:
    WebServer(WebSettings settings, ServiceMonitor& monitor, QObject* parent = nullptr);
    ~WebServer() override;

    // On the server's thread. False with the reason when it cannot listen.
    bool start(QString* why);
    quint16 port() const { return port_; }
    bool secure() const { return secure_; }

    // A log entry for the log page (queued from the log hub).
    void addActivity(const QDateTime& when, const QString& kind, const QString& message);
    void addErrorEntry(const QString& text);

private:
    struct Client {
        QWebSocket* socket;
        QString page;
        QString token; // its session
        QString csrf;
        QString lastSent;
    };

    void addRoutes();
    QString sessionToken(const QHttpServerRequest& request) const;
    const WebAccess::Session* sessionOf(const QHttpServerRequest& request);
    QHttpServerResponse htmlPage(const QHttpServerRequest& request, const QString& name);
    QHttpServerResponse jobAction(const QHttpServerRequest& request);
    QHttpServerResponse loginOutcome(const QString& address, bool right);
    QHttpServerResponse metrics();
    QHttpServerResponse health();
    void onWebSocket();
    void pushLive();
    QString liveOf(const QString& page, const QString& csrf);
    // The printers as last read (never waits on the database).
    QList<PrinterView> currentPrinters(QString* why) const;
    // The service's database links as they last found the database: false
    // with the first lost one's reason when any is lost.
    bool databaseUp(QString* why) const;
    OverviewData overview();
    QHttpServerResponse finish(QHttpServerResponse&& response) const;

    WebSettings settings_;
    ServiceMonitor& monitor_;
    std::unique_ptr<QHttpServer> http_;
    WebAccess access_;
    WebData data_;
    WebReadings readings_;
    KitchenScreens kitchen_;
    QThreadPool checks_; // password checks, off this thread (a child: it moves with the server)
    QTimer liveTimer_;
    std::vector<Client> clients_;
    QList<LogEntryView> log_;
    quint16 port_ = 0;
    bool secure_ = false;
};

} // namespace tcpsrv
