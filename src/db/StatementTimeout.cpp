#include "db/StatementTimeout.h"

#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThreadPool>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <poll.h>

namespace tcpsrv {

namespace {

qint64 steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

template <typename Handle> Handle* nativeHandle(const QSqlDatabase& db, const char* typeName) {
    if (!db.driver()) return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), typeName) != 0) return nullptr;
    return *static_cast<Handle* const*>(handle.constData());
}

// Qt names the handle by the library's struct: "pg_conn*" (older Qt: "PGconn*").
PGconn* postgresHandle(const QSqlDatabase& db) {
    if (PGconn* conn = nativeHandle<PGconn>(db, "pg_conn*")) return conn;
    return nativeHandle<PGconn>(db, "PGconn*");
}

} // namespace

// Non-zero interrupts the running SQLite statement.
int StatementTimeout::sqliteProgress(void* context) {
    const auto* clock = static_cast<const Clock*>(context);
    if (clock->stopped.load(std::memory_order_relaxed)) return 1;
    const qint64 at = clock->deadlineMs.load(std::memory_order_relaxed);
    return at != 0 && steadyMs() > at ? 1 : 0;
}

namespace {

bool postgresAnswers(PGconn* conn, int timeoutMs) {
    if (PQstatus(conn) != CONNECTION_OK || !PQsendQuery(conn, "SELECT 1")) return false;
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        if (!PQconsumeInput(conn)) return false;
        if (!PQisBusy(conn)) break;
        const qint64 left = deadline.remainingTime();
        if (left <= 0) return false; // no answer in time: the caller drops the link
        pollfd p{PQsocket(conn), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    }
    bool ok = true;
    while (PGresult* r = PQgetResult(conn)) {
        if (PQresultStatus(r) != PGRES_TUPLES_OK) ok = false;
        PQclear(r);
    }
    return ok;
}

} // namespace

StatementTimeout::StatementTimeout() : clock_(std::make_shared<Clock>()) {}

void StatementTimeout::apply(const QSqlDatabase& db, const QString& driver, const QString& kindKey,
                             int seconds) {
    seconds_ = seconds;
    clock_->deadlineMs = 0;
    // Every SQLite connection can be stopped; the handler also keeps the limit.
    if (driver == u"QSQLITE") {
        if (sqlite3* handle = nativeHandle<sqlite3>(db, "sqlite3*"))
            sqlite3_progress_handler(handle, 1000, sqliteProgress, clock_.get());
    }
    if (seconds <= 0) return;
    if (driver == u"QPSQL" || (driver == u"QODBC" && (kindKey == u"MSDASQL" || kindKey == u"POSTGRE"))) {
        // An ODBC source is taken for PostgreSQL; one that is not refuses the
        // statement and simply runs without a limit.
        QSqlQuery q(db);
        q.exec(QStringLiteral("SET statement_timeout = %1").arg(qint64(seconds) * 1000));
    }
}

void StatementTimeout::arm() const {
    clock_->deadlineMs = seconds_ > 0 ? steadyMs() + qint64(seconds_) * 1000 : 0;
}

std::function<void()> StatementTimeout::stopper(const QSqlDatabase& db, const QString& driver) const {
    clock_->stopped = false;
    if (driver == u"QSQLITE") return [clock = clock_] { clock->stopped = true; };
    if (driver == u"QPSQL") {
        // The cancel request goes to the server on a link of its own.
        PGconn* conn = postgresHandle(db);
        if (!conn) return {};
        std::shared_ptr<PGcancel> cancel(PQgetCancel(conn), PQfreeCancel);
        if (!cancel) return {};
        return [clock = clock_, cancel] {
            clock->stopped = true;
            // The request opens a link to the server, which may take its time
            // or not answer: it is sent off the caller's thread.
            QThreadPool::globalInstance()->start([cancel] {
                char why[256];
                PQcancel(cancel.get(), why, sizeof why);
            });
        };
    }
    return {};
}

bool StatementTimeout::expired() const {
    const qint64 at = clock_->deadlineMs.load();
    return at != 0 && steadyMs() > at;
}

bool connectionAnswers(const QSqlDatabase& db, const QString& driver, const QString& probeSql,
                       int timeoutSeconds) {
    if (driver == u"QPSQL") {
        if (PGconn* conn = postgresHandle(db)) return postgresAnswers(conn, timeoutSeconds * 1000);
    }
    QSqlQuery q(db);
    return q.exec(probeSql);
}

QString linkClosedByServer(const QSqlDatabase& db, const QString& driver) {
    if (driver != u"QPSQL") return {};
    PGconn* conn = postgresHandle(db);
    if (!conn) return {};
    // Nothing is expected on an idle link: whatever is there is the
    // server's farewell, then the end of the stream (a read of its own).
    for (int reads = 0; PQstatus(conn) == CONNECTION_OK; ++reads) {
        pollfd p{PQsocket(conn), POLLIN, 0};
        if (reads == 4 || p.fd < 0 || poll(&p, 1, 0) <= 0) return {};
        PQconsumeInput(conn);
    }
    const QString why = QString::fromUtf8(PQerrorMessage(conn)).simplified();
    return why.isEmpty() ? QStringLiteral("the server closed the connection") : why;
}

QString linkServer(const QSqlDatabase& db, const QString& driver) {
    if (driver != u"QPSQL") return {};
    PGconn* conn = postgresHandle(db);
    if (!conn || PQstatus(conn) != CONNECTION_OK) return {};
    const char* host = PQhost(conn);
    const char* port = PQport(conn);
    if (!host || !*host) return {};
    return QString::fromUtf8(host) + QStringLiteral(" port ") + QString::fromUtf8(port ? port : "");
}

} // namespace tcpsrv
