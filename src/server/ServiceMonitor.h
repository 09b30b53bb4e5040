#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace prometheus {
class Registry;
class Counter;
class Gauge;
class Histogram;
template <typename T> class Family;
} // namespace prometheus

namespace tcpsrv {

class LinkStates;
class ScreenPresence;
class Service;
struct ServiceContext;

// One connected client as the operator sees it.
struct ConnectionView {
    int slot = 0;
    quint64 connectionId = 0;
    QString address;
    QDateTime connected;
    QDateTime loggedIn;  // invalid until its TCPCNT was accepted
    QString lastCommand; // the command word of its last request
    QDateTime lastCommandAt;
};

// A copy of what the service shows the operator, safe to keep on any thread.
struct ServiceView {
    bool running = false;
    QDateTime serviceStarted; // invalid while the service is stopped
    QString statusText;
    QString listenPort;
    int maxClients = 0;
    QString hostAddress;
    QString database; // the main connection string as the logs show it (passwords masked)
    QString opDate;   // the business day the service read at its start
    QList<ConnectionView> connections;
};

// Watches the running service for the operator's views and the metrics,
// without being in its way: it lives on the service thread, counts each
// request around its handler (atomic counters, one short lock for the
// connection's last command) and keeps a copy of the service's state under
// a lock, which other threads read with view(). The copy of the connections
// is taken at most every 100 ms, however fast clients come and go. The metrics registry is
// thread-safe; other parts add their own families to it.
class ServiceMonitor : public QObject {
    Q_OBJECT
public:
    explicit ServiceMonitor(QObject* parent = nullptr);
    ~ServiceMonitor() override;

    // Wraps the service's command handlers and follows its connections and
    // its running state. On the service thread, before the service starts.
    void attach(Service& service, ServiceContext& context);

    // Any thread.
    ServiceView view() const;
    std::shared_ptr<prometheus::Registry> registry() const { return registry_; }
    // The kitchen screens connected, shared with the service's spooler.
    std::shared_ptr<ScreenPresence> screens() const { return screens_; }
    // What the service's database links last found, shared with the service.
    std::shared_ptr<LinkStates> links() const { return links_; }
    // Takes a new copy of the service's state (service thread).
    void refresh();

private:
    void refreshSoon();
    void noteCommand(int slot, quint64 connectionId, const QString& word, bool loggedIn);
    void noteErrorEntry(const QString& text);

    Service* service_ = nullptr;
    ServiceContext* context_ = nullptr;

    struct Seen {
        qint64 connectedMs = 0;
        qint64 loggedInMs = 0;
        QString lastCommand;
        qint64 lastCommandMs = 0;
    };
    QTimer refreshTimer_;
    mutable QMutex mutex_;
    ServiceView view_;
    QHash<quint64, Seen> seen_; // by connection id

    std::shared_ptr<prometheus::Registry> registry_;
    const std::shared_ptr<ScreenPresence> screens_;
    const std::shared_ptr<LinkStates> links_;
    prometheus::Family<prometheus::Counter>* requests_ = nullptr;
    prometheus::Gauge* connections_ = nullptr;
    prometheus::Gauge* intakePending_ = nullptr;
    prometheus::Counter* orders_ = nullptr;
    prometheus::Histogram* storeSeconds_ = nullptr;
    prometheus::Histogram* ackSeconds_ = nullptr;
    prometheus::Counter* dbErrors_ = nullptr;
};

} // namespace tcpsrv
