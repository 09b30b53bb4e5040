/*
 * Gathers what the web console and the Prometheus registry show about the running service. attach
 * hands the shared screen and link states to the context, wraps each command handler to count
 * requests and record each connection's last command and login, and subscribes to the intake,
 * listener and running signals. refresh rebuilds the view from the connected slots under the mutex
 * and drops records of connections that are gone. view copies it under the same mutex for readers
 * on other threads, merging in the per-connection times. attach must run after the commands are
 * registered and before the service starts.
 */
#include "server/ServiceMonitor.h"

#include "base/ErrorRecord.h"
#include "db/LinkStates.h"
#include "logs/LogHub.h"
#include "printing/spool/ScreenStations.h"
#include "protocol/CommandTable.h"
#include "protocol/ConnectionListener.h"
#include "protocol/ConnectionSlot.h"
#include "protocol/OrderIntake.h"
#include "protocol/ServiceContext.h"
#include "server/Service.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <QElapsedTimer>
#include <QRegularExpression>

namespace tcpsrv {

namespace {

// From a fast acknowledgement to a slow database under load.
const prometheus::Histogram::BucketBoundaries kSecondsBuckets{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                              0.1,    0.25,  0.5,    1,     2.5,  5,     10};

// Delay that folds a burst of connection changes into one refresh.
constexpr int kRefreshMs = 100;

QDateTime fromMs(qint64 ms) {
    // Zero means never seen, which gives an invalid date rather than the epoch.
    return ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms) : QDateTime();
}

} // namespace

// The shared objects exist from construction, so attach can hand them to the context before the
// spooler reads them.
ServiceMonitor::ServiceMonitor(QObject* parent)
    : QObject(parent), registry_(std::make_shared<prometheus::Registry>()),
      screens_(std::make_shared<ScreenPresence>()), links_(std::make_shared<LinkStates>()) {
    // A family with one child per command word, added in attach; each other metric has a single
    // unlabelled child.
    requests_ = &prometheus::BuildCounter()
                     .Name("tcpsrv_requests_total")
                     .Help("Requests answered by a command handler, by command")
                     .Register(*registry_);
    intakePending_ = &prometheus::BuildGauge()
                          .Name("tcpsrv_intake_pending")
                          .Help("Order requests taken and not yet stored or refused")
                          .Register(*registry_)
                          .Add({});
    connections_ = &prometheus::BuildGauge()
                        .Name("tcpsrv_connections")
                        .Help("Connected clients")
                        .Register(*registry_)
                        .Add({});
    orders_ = &prometheus::BuildCounter()
                   .Name("tcpsrv_orders_total")
                   .Help("Orders (ORDERB) stored in the shop database")
                   .Register(*registry_)
                   .Add({});
    storeSeconds_ = &prometheus::BuildHistogram()
                         .Name("tcpsrv_order_store_seconds")
                         .Help("From an order's arrival until it was stored (or refused)")
                         .Register(*registry_)
                         .Add({}, kSecondsBuckets);
    ackSeconds_ = &prometheus::BuildHistogram()
                       .Name("tcpsrv_ack_seconds")
                       .Help("From an order's arrival until its acknowledgement was sent (after the intake "
                             "journal kept it)")
                       .Register(*registry_)
                       .Add({}, kSecondsBuckets);
    dbErrors_ = &prometheus::BuildCounter()
                     .Name("tcpsrv_db_errors_total")
                     .Help("Error entries of database failures")
                     .Register(*registry_)
                     .Add({});
    // Single-shot, so every refreshSoon within 100 ms leads to one refresh.
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(kRefreshMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &ServiceMonitor::refresh);
    // Error entries come from any thread; the counter is atomic.
    connect(&LogHub::instance(), &LogHub::errorEntryAdded, this, &ServiceMonitor::noteErrorEntry,
            Qt::DirectConnection);
}

ServiceMonitor::~ServiceMonitor() = default;

void ServiceMonitor::attach(Service& service, ServiceContext& context) {
    service_ = &service;
    context_ = &context;
    // Set before the service starts, because startSpooler copies these into the spooler's
    // settings.
    context.screens = screens_;
    context.links = links_;
    CommandTable& table = service.commands();
    const QList<CommandTable::Command> commands = table.commands();
    for (const CommandTable::Command& command : commands) {
        // Commands without a handler get no counter and no wrapper.
        if (!command.handler) continue;
        const QString word = command.word;
        // The labelled child is made once here, so a request needs no label lookup.
        prometheus::Counter* counter = &requests_->Add({{"command", word.toStdString()}});
        const bool isLogin = word == QLatin1String("TCPCNT");
        // The wrapper replaces the handler and counts every call, answered or not.
        table.setHandler(word, [this, inner = command.handler, word, counter, isLogin](CommandRequest& r) {
            counter->Increment();
            const bool answered = inner(r);
            // A login time is recorded only for a TCPCNT that the inner handler answered.
            noteCommand(r.slot.index(), r.slot.connectionId(), word, isLogin && answered);
            return answered;
        });
    }
    // An order's acknowledgement leaves once the intake journal keeps it,
    // and it is stored on a later turn.
    connect(&context.intake, &OrderIntake::acknowledged, this,
            [this](const QString& command, double seconds) {
                // Only ORDERB timings are observed.
                if (command == QLatin1String("ORDERB")) ackSeconds_->Observe(seconds);
            });
    connect(&context.intake, &OrderIntake::settled, this,
            [this](const QString& command, bool stored, double seconds) {
                if (command != QLatin1String("ORDERB")) return;
                storeSeconds_->Observe(seconds);
                // Refused orders are timed but not counted.
                if (stored) orders_->Increment();
            });
    connect(&context.intake, &OrderIntake::pendingChanged, this,
            [this](qsizetype pending) { intakePending_->Set(static_cast<double>(pending)); });
    // Connection changes refresh after the delay; running changes refresh at once.
    connect(&service.listener(), &ConnectionListener::connectionsChanged, this, &ServiceMonitor::refreshSoon);
    connect(&service, &Service::runningChanged, this, &ServiceMonitor::refresh);
    refresh();
}

void ServiceMonitor::noteCommand(int slot, quint64 connectionId, const QString& word, bool loggedIn) {
    // Records are keyed by connection id, so a slot index reused by a new client starts a fresh
    // record.
    Q_UNUSED(slot);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QMutexLocker lock(&mutex_);
    // An unknown id is created here with connectedMs 0. When refresh has not yet seen the
    // connection, its first command's time stands in as the connection time.
    Seen& seen = seen_[connectionId];
    if (seen.connectedMs == 0) seen.connectedMs = now;
    seen.lastCommand = word;
    seen.lastCommandMs = now;
    if (loggedIn) seen.loggedInMs = now;
}

void ServiceMonitor::refreshSoon() {
    if (!refreshTimer_.isActive()) refreshTimer_.start();
}

void ServiceMonitor::noteErrorEntry(const QString& text) {
    // Captures an optionally negative integer after the code label, counted only when it equals
    // ErrNo::Database.
    static const QRegularExpression number(QStringLiteral("代碼: *(-?\\d+)"));
    const QRegularExpressionMatch m = number.match(text);
    if (m.hasMatch() && m.captured(1).toLongLong() == ErrNo::Database) dbErrors_->Increment();
}

void ServiceMonitor::refresh() {
    // Does nothing before attach.
    if (!service_ || !context_) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const ConsoleState& state = context_->console;
    QList<ConnectionView> connections;
    QHash<quint64, Seen> stillThere;
    // The lock is held while the slots are read and the view written, so noteCommand calls from
    // handlers wait.
    QMutexLocker lock(&mutex_);
    for (ConnectionSlot* slot : service_->listener().connectedSlots()) {
        // value gives a default record, with every time 0, for a connection not seen before.
        Seen seen = seen_.value(slot->connectionId());
        if (seen.connectedMs == 0) seen.connectedMs = now;
        // Logged in: its TCPCNT was accepted (seen by the handler's wrapper).
        if (!slot->loginTag()) seen.loggedInMs = 0;
        stillThere.insert(slot->connectionId(), seen);
        ConnectionView c;
        c.slot = slot->index();
        c.connectionId = slot->connectionId();
        c.address = slot->remoteAddress();
        connections.append(c);
    }
    // Records of connections no longer listed are dropped here.
    seen_ = std::move(stillThere);
    const bool running = service_->isRunning();
    // The start time is set only on the change to running; later refreshes while running keep it.
    if (running && !view_.running) view_.serviceStarted = QDateTime::currentDateTime();
    if (!running) view_.serviceStarted = QDateTime();
    view_.running = running;
    view_.statusText = state.StatusText;
    view_.listenPort = state.ListenPort;
    view_.maxClients = static_cast<int>(state.MaxClients);
    view_.hostAddress = state.HostIP;
    // Before the databases open, the connection string is empty and no database text is shown.
    view_.database = context_->db.main.connectionString().isEmpty()
                         ? QString()
                         : context_->db.main.displayConnectionString();
    view_.opDate = context_->day.OpDate;
    view_.connections = connections;
    connections_->Set(static_cast<double>(connections.size()));
}

ServiceView ServiceMonitor::view() const {
    QMutexLocker lock(&mutex_);
    ServiceView v = view_;
    // Times are merged into a copy under the lock, so readers get one consistent snapshot.
    for (ConnectionView& c : v.connections) {
        const Seen seen = seen_.value(c.connectionId);
        c.connected = fromMs(seen.connectedMs);
        c.loggedIn = fromMs(seen.loggedInMs);
        c.lastCommand = seen.lastCommand;
        c.lastCommandAt = fromMs(seen.lastCommandMs);
    }
    return v;
}

} // namespace tcpsrv
