#include "db/ReadOnlyPool.h"

#include "db/DbConnection.h"
#include "db/ReplyContext.h"
#include "db/ReplySink.h"
#include "db/Transaction.h"
#include "logs/ErrorLog.h"
#include "text/Big5.h"

#include <QThread>

#include <algorithm>
#include <optional>

namespace tcpsrv {

namespace {

// Pieces are gathered up to this size before they cross to the service
// thread, so a result of many short rows does not become as many events.
constexpr qsizetype kBatchBytes = 32 * 1024;

// The worker's sink: encodes each piece, holds it back while the client is
// behind, and hands batches to the ticket.
class TicketSink : public ReplySink {
public:
    explicit TicketSink(QueryTicket& ticket) : ticket_(ticket) {}

    bool send(const QString& piece) override {
        if (ticket_.gate().cancelled()) return false;
        batch_ += toBig5(piece);
        return batch_.size() < kBatchBytes || flush();
    }
    bool flush() {
        if (batch_.isEmpty()) return !ticket_.gate().cancelled();
        if (!ticket_.gate().waitForRoom()) return false;
        ticket_.gate().handedOver(batch_.size());
        ticket_.deliver(batch_);
        batch_.clear();
        return true;
    }

private:
    QueryTicket& ticket_;
    QByteArray batch_;
};

class WorkerConnections {
public:
    WorkerConnections(const QString& main, const QString& menu) : mainString_(main), menuString_(menu) {}

    // The worker's connection to the database, opened on first use.
    // Opened on first use; from then on the connection reopens a link that
    // was lost (or never made) by itself, at most once a second, and tells
    // the operator once, so a database that stays away costs one entry, not
    // one a query.
    DbConnection* connectionFor(QueryDatabase which, QString* failure) {
        const bool menu = which == QueryDatabase::Menu;
        DbConnection& db = menu ? menu_ : main_;
        bool& opened = menu ? menuOpened_ : mainOpened_;
        if (opened) return &db;
        const QString& text = menu ? menuString_ : mainString_;
        if (text.isEmpty()) {
            *failure = menu ? QStringLiteral("菜單資料庫未連線") : QStringLiteral("資料庫尚未連線");
            return nullptr;
        }
        db.setRole(menu ? QStringLiteral("read-only menu") : QStringLiteral("read-only"));
        db.setPageCacheKiB(kSmallPageCacheKiB);
        // Tried once here; from then on the connection makes the link again
        // on use when this first try failed, as it does for a lost one.
        opened = true;
        OpError error;
        if (!db.open(text, &error, DbConnection::Access::ReadOnly)) {
            QuietError(QStringLiteral("ConnectADO"), error);
            *failure = error.description;
            return nullptr;
        }
        return &db;
    }

private:
    QString mainString_;
    QString menuString_;
    DbConnection main_;
    DbConnection menu_;
    bool mainOpened_ = false;
    bool menuOpened_ = false;
};

// PostgreSQL sessions are read-only, but a query can change session
// settings (set_config): each job runs in a transaction that is rolled
// back, so nothing it changes reaches the next client's query.
bool needsOwnTransaction(const DbConnection& db) {
    const QString kind = db.kindKey();
    return kind == u"POSTGRE" || kind == u"MSDASQL";
}

void runJob(WorkerConnections& connections, QueryJob& job, QueryTicket& ticket) {
    QString failure;
    DbConnection* db = connections.connectionFor(job.database, &failure);
    if (!db) {
        ticket.finish(false, failure);
        return;
    }
    TicketSink sink(ticket);
    ReplyContext context{*db, sink, job.apid, job.data, job.selector, QString()};
    // A client that leaves (or a pool that stops) stops the statement too:
    // a query that would run for hours frees its worker at once.
    ticket.gate().setStatementStopper(db->statementStopper());
    // Rolled back when the job ends, whatever it ran.
    std::optional<Transaction> session;
    if (needsOwnTransaction(*db)) session.emplace(*db);
    bool ok = false;
    try {
        ok = job.build(context);
    } catch (const std::exception& e) {
        QuietError(QStringLiteral("ReadOnlyPool"), OpError{ErrNo::InvalidCall, QString::fromUtf8(e.what())});
        context.failure = QString::fromUtf8(e.what());
    }
    ticket.gate().setStatementStopper({});
    session.reset();
    if (context.clientGone || !sink.flush()) return; // nobody is listening any more
    ticket.finish(ok, context.failure);
}

} // namespace

// One worker of the pool, on a thread of its own: runs the jobs it is handed,
// one at a time, on its own connections.
class ReadOnlyWorker : public QObject {
    Q_OBJECT
public:
    ReadOnlyWorker(const QString& main, const QString& menu) : connections_(main, menu) {}

    void run(QueryJob job, const QueryTicketPtr& ticket) {
        if (!ticket->gate().cancelled()) runJob(connections_, job, *ticket);
        emit done();
    }

signals:
    void done();

private:
    // The connections belong to this thread: opened, used and closed here.
    WorkerConnections connections_;
};

ReadOnlyPool::ReadOnlyPool(const QString& mainConnectionString, const QString& menuConnectionString,
                           int workers) {
    for (int i = 0; i < std::max(1, workers); ++i) {
        Worker w;
        w.thread = std::make_unique<QThread>();
        w.thread->setObjectName(QStringLiteral("read-only-%1").arg(i + 1));
        w.worker = new ReadOnlyWorker(mainConnectionString, menuConnectionString);
        w.worker->moveToThread(w.thread.get());
        QObject::connect(w.thread.get(), &QThread::finished, w.worker, &QObject::deleteLater);
        QObject::connect(
            w.worker, &ReadOnlyWorker::done, &receiver_,
            [this, i] {
                workers_[i].running.reset();
                handOut();
            },
            Qt::QueuedConnection);
        w.thread->start();
        workers_.push_back(std::move(w));
    }
}

ReadOnlyPool::~ReadOnlyPool() {
    queue_.clear();
    for (Worker& w : workers_) {
        if (w.running) w.running->gate().cancel(); // a worker held at the output limit lets go
        w.thread->quit();
    }
    for (Worker& w : workers_)
        w.thread->wait();
}

QueryTicketPtr ReadOnlyPool::submit(QueryJob job, qint64 outputLimit) {
    QueryTicketPtr ticket = makeQueryTicket(outputLimit);
    queue_.push_back({std::move(job), ticket});
    handOut();
    return ticket;
}

void ReadOnlyPool::handOut() {
    const std::size_t count = workers_.size();
    for (std::size_t k = 0; k < count; ++k) {
        if (queue_.empty()) return;
        const std::size_t i = (nextWorker_ + k) % count;
        Worker& w = workers_[i];
        if (w.running) continue;
        nextWorker_ = (i + 1) % count;
        Pending next = std::move(queue_.front());
        queue_.pop_front();
        w.running = next.ticket;
        QMetaObject::invokeMethod(
            w.worker,
            [worker = w.worker, job = std::move(next.job), ticket = std::move(next.ticket)]() mutable {
                worker->run(std::move(job), ticket);
            },
            Qt::QueuedConnection);
    }
}

} // namespace tcpsrv

#include "ReadOnlyPool.moc"
