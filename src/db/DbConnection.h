#pragma once

#include "base/ErrorRecord.h"
#include "db/DbDialect.h"
#include "db/DbResult.h"
#include "db/SqlArgs.h"
#include "db/StatementTimeout.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <list>
#include <memory>
#include <utility>

class QThread;

namespace tcpsrv {

class LinkStates;

namespace detail {
struct ResultState;
class PgPreparedSet;
} // namespace detail

// One statement of a batch (DbConnection::executeBatch): its text with "?"
// marks, and the arguments that take their places.
struct BoundStatement {
    QString sql;
    SqlArgs args;
};

// One object of the database catalogue.
struct DbCatalogEntry {
    QString catalog;
    QString schema;
    QString name;
    QString type; // "TABLE", "VIEW" or "SYSTEM TABLE"
};

// The page cache of a connection that reads its rows once (setPageCacheKiB).
inline constexpr int kSmallPageCacheKiB = 512;

// A database connection opened from an ADO-style connection string
// ("Provider=SQLite;Data Source=shop.db", "Provider=PostgreSQL;Data Source=host;...").
// Belongs to the thread that opened it: every use on another thread is a
// fault (asserted in debug builds); work on another thread opens its own.
// A link that was closed under it (the server said so on the socket, the
// SQLite file was replaced or its folder remounted, or a failed statement
// finds the server gone) is reopened before the next statement outside a
// transaction, with the same session settings; the failed statement itself
// is not repeated. While the database stays away, a reopen is tried at most
// once a second, each within the connect time-out. A PostgreSQL string
// naming several hosts reopens on whichever of them takes writes by then,
// so the link follows a standby promoted in the primary's place. The
// operator gets one activity line and one error entry when the link is
// lost, and one activity line when it is back.
class DbConnection {
public:
    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    enum class Access { ReadWrite, ReadOnly };

    // Opens (or reopens) with the string. Even when this fails, the
    // connection is wanted from now on: a later statement tries again (at
    // most once a second) until close(). Connection time-out 10 s; each
    // statement may run for SqlTimeoutSeconds of the process settings. An
    // SQLite file is never created: a missing file
    // fails. On failure, error holds the reason; the string is kept either way.
    // A read-only connection is refused every write by the database itself
    // (SQLite opens the file read-only; PostgreSQL sessions are read-only).
    bool open(const QString& connectionString, OpError* error = nullptr, Access access = Access::ReadWrite);
    bool isReadOnly() const { return access_ == Access::ReadOnly; }
    // SQLite only, set before open: this connection's commits do not wait
    // for the disk; they are on it with the next commit that does (any
    // connection's on the same file) or the next checkpoint. For bookkeeping
    // whose loss in a power cut only repeats work.
    void setUnsyncedCommits(bool unsynced) { unsyncedCommits_ = unsynced; }
    // SQLite only, set before open: the journal is copied back into the file
    // by the other connections (the spooler's, after every job) while it is
    // short; this one does it only when the journal has grown long (about
    // 40 MB), so its commits do not carry that work.
    void setRareCheckpoints(bool rare) { rareCheckpoints_ = rare; }
    // SQLite only, set before open: the most this connection keeps of the
    // file's pages in memory (SQLite's own default is 2000 KiB). A connection
    // that reads its rows once (client queries, the print queue) gains little
    // from a large cache, and every connection's cache fills as the file grows.
    void setPageCacheKiB(int kib) { pageCacheKiB_ = kib; }
    // What the operator's notices call this link ("main", "spooler", ...).
    void setRole(const QString& role) { role_ = role; }
    // Where this link notes that it is open, lost or back, under the name
    // given (the operator's health pages read it there); before open.
    void noteLinkIn(std::shared_ptr<LinkStates> states, const QString& name) {
        linkStates_ = std::move(states);
        linkStateName_ = name;
    }
    void close();
    bool isOpen() const;
    // Its owner opened it and has not closed it, whether or not the link is
    // up right now (a lost link is made again by the next statement).
    bool isHeld() const { return wanted_; }

    QString connectionString() const { return connectionString_; }
    // The string with its password hidden, for logs and boxes.
    QString displayConnectionString() const;
    // The provider as the string names it ("SQLOLEDB.1", "PostgreSQL", "SQLite").
    QString providerName() const;
    // The "Data Source" property: the file, host or ODBC data source.
    QString dataSource() const;
    // The kind-table key of this connection ("SQLITE", "POSTGRE", ...).
    QString kindKey() const;
    // What stops this connection's statements from another thread, from now
    // on until the next one is made (see StatementTimeout::stopper); empty
    // when there is none or no link.
    std::function<void()> statementStopper() const;
    DBDialect dialect() const { return dialectForKind(kindKey()); }
    // The Qt driver in use ("QSQLITE", "QPSQL", "QODBC"), empty when unopened.
    QString driverName() const { return driver_; }

    // Runs one statement as text. Rows come back forward-only; other
    // statements give their affected-row count (-1 when none).
    DbResult execute(const QString& sql);
    // The same for a statement written by a client: on PostgreSQL it goes
    // through the server's prepare, which takes exactly one statement, so
    // "SELECT ...; DELETE ..." cannot ride along.
    DbResult executeSingle(const QString& sql);
    // Runs one statement written with "?" marks, each taken by its argument
    // as a bound value (see SqlArgs). The statement is prepared the first
    // time this connection runs its text and kept (the most recently used
    // kCachedStatements; all are dropped with the link); results, failures,
    // the time limit and a lost link are as with execute(). Where the
    // dialect's dates are not quoted text (TO_DATE, "#") the statement goes
    // as text with the literals in place.
    DbResult executeBound(const QString& sql, const SqlArgs& args);
    // Bound statements go as text with their literals in place, as they
    // were written before statements were prepared (to compare both ways).
    void setLiteralStatements(bool literal) { literalStatements_ = literal; }
    // Statements this connection has run (each execute, bound statement,
    // identity read, transaction step and procedure call) and prepared.
    quint64 statementsRun() const { return statementsRun_; }
    quint64 statementsPrepared() const { return statementsPrepared_; }
    // The messages this connection sent and waited for an answer to: a
    // statement, a prepare, a transaction step, or a whole batch.
    quint64 roundTrips() const { return roundTrips_; }

    // Runs the statements in order and gives each one's result, its rows
    // read. On PostgreSQL they go out together in one message and their
    // answers are read in order (each statement prepared once per link,
    // the first time with a message of its own): one round trip for the
    // batch. Elsewhere they run one after another. A statement that fails
    // stops the batch: those after it are not run, and their results say so.
    QList<DbResult> executeBatch(const QList<BoundStatement>& statements);
    int cachedStatements() const { return static_cast<int>(statements_.size()); }
    static constexpr int kCachedStatements = 96;

    bool beginTrans(OpError* error = nullptr);
    bool commitTrans(OpError* error = nullptr);
    bool rollbackTrans(OpError* error = nullptr);
    bool inTransaction() const { return inTransaction_; }
    // The database ended the open transaction by itself (SQLite rolls it
    // back when a statement in it is interrupted or meets an I/O error, a
    // full disk or too little memory), as the failed statement found.
    // Until its owner rolls it back, nothing more runs on the connection:
    // every statement, the commit included, fails, so no statement meant for
    // the transaction runs (and commits) on its own. The rollback sends
    // nothing and leaves the connection ready for the next transaction.
    bool transactionEnded() const { return transactionEnded_; }

    // User tables, views and system tables of the database.
    QList<DbCatalogEntry> tableCatalogue(OpError* error = nullptr);

    // Calls a stored procedure by name with input values, then output
    // parameters in the order given; their values come back in outputs.
    bool callProcedure(const QString& name, const QVariantList& inputs, int outputCount,
                       QVariantList* outputs, OpError* error = nullptr);

    // The Qt connection, for work the methods above do not cover.
    QSqlDatabase database() const;
    // The identity of the row the last INSERT on this connection added (the
    // dialect's IdentitySQL; on SQLite read from the handle, with no
    // statement to prepare). False with the error when there is none.
    bool newIdentity(qint64* id, OpError* error);

private:
    bool openDatabase(OpError* error);
    void assertOwnerThread() const;
    bool makeSessionReadOnly(OpError* error);
    // written: the statement as its caller wrote it, when sql has the values in place.
    DbResult run(const QString& sql, bool singleStatement, const QString& written = QString());
    std::shared_ptr<detail::ResultState> newState();
    // The link made ready for a statement and the state of its result,
    // already finished with the failure when there is no link.
    std::shared_ptr<detail::ResultState> beginStatement();
    DbResult settle(const std::shared_ptr<detail::ResultState>& state, const QString& sql, bool ran);
    bool takePrepared(const QString& sql, const std::shared_ptr<detail::ResultState>& state, OpError* error);
    void dropStatements();
    void releaseStreamingResult();
    void dropLink();
    void reopenWhenBroken();
    QString closedUnderneath() const;
    void linkLost(const QString& why);
    void linkBack();
    QString linkName() const;
    void noteFailure(const QString& why = QString());
    bool timedOut() const;
    OpError timeoutError() const;
    bool transactionStep(const QString& sqliteStatement, bool (QSqlDatabase::*step)(), OpError* error);
    // Looks whether the database ended the open transaction (see
    // transactionEnded); true when it did, now or before.
    bool noteEndedTransaction();
    OpError endedTransactionError() const;
    QString spellColumn(const QString& name, const QString& sql) const;
    // The words of recent statements by their lower-case form (spellColumn).
    static constexpr int kKeptSpellings = 128;
    mutable QHash<QString, QHash<QString, QString>> spellings_;

    QString name_;
    QString connectionString_;
    QString driver_;
    bool wanted_ = false; // opened by its owner and not closed since
    bool suspect_ = false;
    QString filePath_;      // SQLite: the database file
    QString lastFailure_;   // what the statement that made the link suspect met
    bool linkLost_ = false; // the operator was told
    qint64 lostAtMs_ = 0;
    qint64 nextReopenMs_ = 0; // steady clock; a reopen that failed waits until then
    QString role_;
    std::shared_ptr<LinkStates> linkStates_;
    QString linkStateName_;
    std::pair<quint64, quint64> file_; // SQLite: device and inode of the file as opened
    bool inTransaction_ = false;
    bool transactionEnded_ = false;
    QString endedBecause_; // the failure that found the transaction ended
    Access access_ = Access::ReadWrite;
    bool unsyncedCommits_ = false;
    bool rareCheckpoints_ = false;
    int pageCacheKiB_ = 0; // 0: SQLite's default
    std::weak_ptr<detail::ResultState> streaming_;
    StatementTimeout timeout_;
    QThread* owner_ = nullptr;
    QString dateQuote_; // the dialect's, kept at open
    bool literalStatements_ = false;
    quint64 statementsRun_ = 0;
    quint64 statementsPrepared_ = 0;
    quint64 roundTrips_ = 0;
    std::unique_ptr<detail::PgPreparedSet> batchStatements_; // PostgreSQL: prepared for batches
    // Prepared statements, the most recently used first, and by their text.
    struct CachedStatement {
        QString sql;
        QSqlQuery query;
        std::weak_ptr<detail::ResultState> user; // the result last made from it
        bool allColumns = false;                 // takes its columns from a table with "*"
    };
    // SQLite: brings the link's idea of the tables' columns up to date when
    // a table changed since it last looked, dropping the statements taking
    // all columns that were kept; false when it cannot tell (and elsewhere).
    bool followTableChanges();
    QSqlQuery schemaProbe_;
    bool schemaProbeReady_ = false;
    qint64 schemaVersion_ = -1;
    std::list<CachedStatement> statements_;
    QHash<QString, std::list<CachedStatement>::iterator> statementIndex_;
};

} // namespace tcpsrv
