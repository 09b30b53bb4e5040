#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QSqlDatabase;

namespace tcpsrv {

// The longest one statement may run on a connection, so a database that
// stopped answering (or one client's huge statement) never holds the service
// thread for good: PostgreSQL stops it itself (statement_timeout), SQLite
// through a progress handler that interrupts it once its time is up.
class StatementTimeout {
public:
    StatementTimeout();

    // Sets the limit on a freshly opened connection. Kinds without a way to
    // set it run without one.
    void apply(const QSqlDatabase& db, const QString& driver, const QString& kindKey, int seconds);
    // Restarts the clock: before a statement runs and before each read of
    // its rows (SQLite does its work while the rows are read).
    void arm() const;
    // The last statement was stopped by the limit.
    bool expired() const;
    // What stops the statements running on the connection from now on, from
    // any thread (a client that left, a pool that stops): SQLite's progress
    // handler, PostgreSQL's cancel request. Stopped statements fail; the
    // connection stays as it was. Empty for drivers without a way to stop
    // one. Made on the connection's thread, before the statements it stops;
    // the next one made lets later statements run again.
    std::function<void()> stopper(const QSqlDatabase& db, const QString& driver) const;
    // A stopper was called: no further statement is to start.
    bool stopped() const { return clock_->stopped.load(); }
    int seconds() const { return seconds_; }

private:
    struct Clock {
        std::atomic<qint64> deadlineMs{0}; // steady-clock milliseconds; 0: no limit
        std::atomic<bool> stopped{false};  // stop whatever runs, whatever the time
    };
    static int sqliteProgress(void* context);

    std::shared_ptr<Clock> clock_;
    int seconds_ = 0;
};

// Asks the server whether the connection still answers, waiting at most the
// time given; false when it does not. PostgreSQL's probe is run here on the
// client library directly, so the wait can end.
bool connectionAnswers(const QSqlDatabase& db, const QString& driver, const QString& probeSql,
                       int timeoutSeconds);

// Whether the server closed an idle link under us, without a round trip: a
// PostgreSQL server that restarts or ends the session says so on the socket
// before it closes it. The server's words when it did, else empty. Other
// drivers keep their socket to themselves: for them a failed statement tells.
QString linkClosedByServer(const QSqlDatabase& db, const QString& driver);

// The server a PostgreSQL link went to ("127.0.0.1 port 5433"), of the
// hosts its string names; empty for other drivers.
QString linkServer(const QSqlDatabase& db, const QString& driver);

} // namespace tcpsrv
