#include "db/DbConnection.h"

#include "base/FileHelpers.h"
#include "base/Ini.h"
#include "base/ProcessSettings.h"
#include "db/ConnectionString.h"
#include "db/DriverSettings.h"
#include "db/LinkStates.h"
#include "db/PgPipeline.h"
#include "db/ResultState.h"
#include "db/SchemaScripts.h"
#include "db/SqliteExtensions.h"
#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "logs/SecretMask.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <libpq-fe.h>
#include <sys/stat.h>

namespace tcpsrv {

namespace {

QAtomicInt connectionCounter;

OpError errorOf(const QSqlError& e) {
    QString text = e.text().trimmed();
    if (text.isEmpty()) text = QStringLiteral("The database reported a failure.");
    return OpError{ErrNo::Database, maskSecrets(text)};
}

constexpr int kConnectTimeoutSeconds = 10;
// A reopen that failed is not tried again sooner: a database that is down
// answers each request at once with its failure.
constexpr qint64 kReopenPauseMs = 1000;

qint64 steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void setError(OpError* target, const OpError& error) {
    if (target) *target = error;
}

// The file behind a path (device and inode); zeros when there is none.
std::pair<quint64, quint64> fileIdentity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
}

// Only these statements report a row count; everything else gives -1.
bool reportsRowCount(const QString& sql) {
    static const QRegularExpression firstWord(QStringLiteral("^\\s*\\(*\\s*([A-Za-z]+)"));
    const QString word = firstWord.match(sql).captured(1).toUpper();
    return word == u"INSERT" || word == u"UPDATE" || word == u"DELETE" || word == u"MERGE" ||
           word == u"REPLACE" || word == u"WITH";
}

} // namespace

DbConnection::DbConnection()
    : name_(QStringLiteral("tcpsrv-db-%1").arg(connectionCounter.fetchAndAddRelaxed(1))) {}

DbConnection::~DbConnection() {
    close();
}

void DbConnection::assertOwnerThread() const {
    // Qt's database handles may only be used on the thread that opened them.
    Q_ASSERT_X(!owner_ || owner_ == QThread::currentThread(), "DbConnection",
               "a database connection is used only on the thread that opened it");
}

bool DbConnection::open(const QString& connectionString, OpError* error, Access access) {
    close();
    owner_ = QThread::currentThread();
    connectionString_ = connectionString;
    dateQuote_ = dialect().DateQuote;
    access_ = access;
    linkLost_ = false;
    nextReopenMs_ = 0;
    // From now on the owner wants it open: a link that fails now or later
    // is made again on use, at most once a second.
    wanted_ = true;
    OpError failure;
    if (openDatabase(&failure)) {
        if (linkStates_) linkStates_->up(linkStateName_);
        return true;
    }
    setError(error, failure);
    if (linkStates_) linkStates_->lost(linkStateName_, failure.description);
    // The caller reports this failure; the link is back when a later
    // statement finds the database there.
    lastFailure_ = failure.description;
    linkLost_ = true;
    lostAtMs_ = steadyMs();
    nextReopenMs_ = lostAtMs_ + kReopenPauseMs;
    return false;
}

bool DbConnection::openDatabase(OpError* error) {
    const QString iniFile = processSettings().IniFile;
    const QString oracleDriver =
        iniFile.isEmpty() ? QString()
                          : ReadIni(iniFile, QStringLiteral("PARAM"), QStringLiteral("OracleDriver"));
    const DriverSettings s = translateConnectionString(connectionString_, oracleDriver);
    if (!s.refusal.isEmpty()) {
        setError(error, {ErrNo::Database, s.refusal});
        return false;
    }
    QString databaseName = s.databaseName;
    QString options = s.connectOptions;
    if (access_ == Access::ReadOnly && s.driver == u"QODBC")
        options += QStringLiteral(";SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY");
    if (s.driver == u"QSQLITE") {
        if (!QFileInfo(databaseName).isFile()) {
            setError(error, {ErrNo::FileNotFound,
                             QStringLiteral("The database file %1 does not exist.").arg(databaseName)});
            return false;
        }
        filePath_ = QFileInfo(databaseName).absoluteFilePath();
        file_ = fileIdentity(filePath_);
        // Read-write without create: a file that vanished since the check still fails.
        databaseName =
            QUrl::fromLocalFile(QFileInfo(databaseName).absoluteFilePath()).toString(QUrl::FullyEncoded) +
            (access_ == Access::ReadOnly ? QStringLiteral("?mode=ro") : QStringLiteral("?mode=rw"));
        options += QStringLiteral(";QSQLITE_OPEN_URI");
    }
    {
        if (s.driver == u"QSQLITE") configureSqliteLibrary();
        QSqlDatabase db = QSqlDatabase::addDatabase(s.driver, name_);
        if (!db.isValid()) {
            setError(error, {ErrNo::Database,
                             QStringLiteral("The Qt SQL driver %1 is not installed.").arg(s.driver)});
            QSqlDatabase::removeDatabase(name_);
            return false;
        }
        db.setDatabaseName(databaseName);
        if (!s.hostName.isEmpty()) db.setHostName(s.hostName);
        if (s.port > 0) db.setPort(s.port);
        if (!s.userName.isEmpty()) db.setUserName(s.userName);
        if (!s.password.isEmpty()) db.setPassword(s.password);
        db.setConnectOptions(options);
        if (!db.open()) {
            setError(error, errorOf(db.lastError()));
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name_);
            return false;
        }
        driver_ = s.driver;
        if (s.driver == u"QSQLITE") {
            QString why;
            if (!registerSqliteFunctions(db, &why)) {
                setError(error, {ErrNo::Database, why});
                db.close();
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(name_);
                driver_.clear();
                return false;
            }
            // Other programs share the file: readers never block the writer.
            if (access_ == Access::ReadWrite) QSqlQuery(QStringLiteral("PRAGMA journal_mode=WAL"), db);
            if (unsyncedCommits_) QSqlQuery(QStringLiteral("PRAGMA synchronous=NORMAL"), db);
            if (rareCheckpoints_) QSqlQuery(QStringLiteral("PRAGMA wal_autocheckpoint=10000"), db);
            if (pageCacheKiB_ > 0) QSqlQuery(QStringLiteral("PRAGMA cache_size=-%1").arg(pageCacheKiB_), db);
        }
        // The limit keeps the service thread free; a read-only connection
        // works off it, where a long (or slowly read) query holds nobody.
        timeout_.apply(db, s.driver, kindKey(),
                       access_ == Access::ReadWrite ? processSettings().SqlTimeoutSeconds : 0);
    }
    if (access_ == Access::ReadOnly && !makeSessionReadOnly(error)) {
        dropLink();
        return false;
    }
    suspect_ = false;
    inTransaction_ = false;
    transactionEnded_ = false;
    return true;
}

// PostgreSQL, directly or through ODBC, takes read-only as a session
// setting; ODBC drivers of other engines get the access-mode attribute only.
bool DbConnection::makeSessionReadOnly(OpError* error) {
    const QString kind = kindKey();
    if (kind != u"POSTGRE" && kind != u"MSDASQL") return true;
    QSqlQuery q(database());
    if (q.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"))) return true;
    setError(error, errorOf(q.lastError()));
    return false;
}

void DbConnection::close() {
    dropLink();
    wanted_ = false; // closed on purpose: nothing reopens it
    linkLost_ = false;
}

void DbConnection::dropStatements() {
    if (batchStatements_) batchStatements_->clear();
    statementIndex_.clear();
    statements_.clear();
    schemaProbe_ = QSqlQuery();
    schemaProbeReady_ = false;
    schemaVersion_ = -1;
}

void DbConnection::dropLink() {
    releaseStreamingResult();
    streaming_.reset();
    // Prepared statements belong to the session: a new link prepares anew.
    dropStatements();
    if (QSqlDatabase::contains(name_)) {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    driver_.clear();
    inTransaction_ = false;
    transactionEnded_ = false;
}

bool DbConnection::isOpen() const {
    return QSqlDatabase::contains(name_) && QSqlDatabase::database(name_, false).isOpen();
}

bool DbConnection::newIdentity(qint64* id, OpError* error) {
    if (driver_ == u"QSQLITE" && isOpen()) {
        const qint64 rowid = sqliteLastInsertRowid(database());
        if (rowid >= 0) {
            *id = rowid;
            return true;
        }
    }
    DbResult identity = execute(dialect().IdentitySQL);
    if (!identity.ok()) {
        setError(error, identity.error());
        return false;
    }
    if (!identity.next() || identity.isNull(0)) {
        setError(error,
                 OpError{ErrNo::Database, QStringLiteral("The new row's identity could not be read.")});
        return false;
    }
    *id = identity.value(0).toLongLong();
    return true;
}

QSqlDatabase DbConnection::database() const {
    timeout_.arm(); // whatever the caller runs next gets the whole time
    return QSqlDatabase::database(name_, false);
}

QString DbConnection::displayConnectionString() const {
    return maskSecrets(connectionString_);
}

QString DbConnection::providerName() const {
    return providerOf(connectionString_);
}

QString DbConnection::dataSource() const {
    return connectionProperty(connectionString_, QStringLiteral("Data Source"));
}

QString DbConnection::kindKey() const {
    return dbKindKey(providerName(), connectionString_);
}

// A forward-only result that streams from the server holds the connection
// (PostgreSQL and ODBC answer one statement at a time): read what is left of
// it into memory before the connection runs anything else.
void DbConnection::releaseStreamingResult() {
    if (auto state = streaming_.lock()) {
        state->drain();
        // Its rows broke off: the link may be gone, so the next statement looks first.
        if (!state->ok) noteFailure();
    }
    streaming_.reset();
}

void DbConnection::noteFailure(const QString& why) {
    suspect_ = true;
    if (!why.isEmpty()) lastFailure_ = why;
}

std::function<void()> DbConnection::statementStopper() const {
    if (!isOpen()) return {};
    return timeout_.stopper(database(), driver_);
}

// Cheap looks that need no round trip: the server's farewell on an idle
// PostgreSQL socket, another file (or none) behind an SQLite path.
QString DbConnection::closedUnderneath() const {
    if (driver_ == u"QSQLITE") {
        if (fileIdentity(filePath_) == file_) return {};
        return QStringLiteral("the database file %1 was replaced, removed or its folder remounted")
            .arg(filePath_);
    }
    return linkClosedByServer(QSqlDatabase::database(name_, false), driver_);
}

void DbConnection::reopenWhenBroken() {
    // Inside a transaction its owner decides: a failed statement there must
    // not silently drop the transaction. Its rollback ends it, and the next
    // statement after that looks at the link again.
    if (!wanted_ || inTransaction_) return;
    if (QSqlDatabase::contains(name_)) {
        // A driver that met the closed link may have closed it itself.
        QString why = isOpen()                 ? closedUnderneath()
                      : lastFailure_.isEmpty() ? QStringLiteral("the driver closed the link")
                                               : lastFailure_;
        if (why.isEmpty()) {
            if (!suspect_) return;
            suspect_ = false;
            const QString probe =
                kindKey() == u"MSDAORA" ? QStringLiteral("SELECT 1 FROM DUAL") : QStringLiteral("SELECT 1");
            // A server that stopped answering gets the connect time to say so.
            if (connectionAnswers(database(), driver_, probe, kConnectTimeoutSeconds)) return;
            why = lastFailure_.isEmpty() ? QStringLiteral("the database does not answer") : lastFailure_;
        }
        // The link is gone, and whatever transaction it had is gone with it.
        suspect_ = false;
        linkLost(why);
        dropLink();
    }
    if (steadyMs() < nextReopenMs_) return;
    const qint64 started = steadyMs();
    OpError error;
    if (openDatabase(&error)) {
        nextReopenMs_ = 0;
        linkBack();
        return;
    }
    dropLink();
    linkLost(error.description);
    // A server that takes its whole connect time to refuse holds this thread
    // no more than half the time.
    nextReopenMs_ = steadyMs() + std::max(kReopenPauseMs, steadyMs() - started);
}

QString DbConnection::linkName() const {
    const QString role = role_.isEmpty() ? QStringLiteral("database") : role_;
    const QString source = dataSource();
    return source.isEmpty() ? role : role + QStringLiteral(", ") + source;
}

void DbConnection::linkLost(const QString& why) {
    if (linkStates_) linkStates_->lost(linkStateName_, why);
    if (linkLost_) return; // told once, until it is back
    linkLost_ = true;
    lostAtMs_ = steadyMs();
    QuietError(QStringLiteral("ConnectADO"),
               OpError{ErrNo::Database,
                       QStringLiteral("The link to the database (%1) was lost: %2").arg(linkName(), why)});
    postFGLog(QStringLiteral("DB"), QStringLiteral("database link lost (%1): %2").arg(linkName(), why));
}

void DbConnection::linkBack() {
    lastFailure_.clear();
    if (linkStates_) linkStates_->up(linkStateName_);
    if (!linkLost_) return;
    linkLost_ = false;
    const double seconds = static_cast<double>(steadyMs() - lostAtMs_) / 1000.0;
    QString line =
        QStringLiteral("database link back (%1) after %2 s").arg(linkName()).arg(seconds, 0, 'f', 1);
    // Of several hosts, the operator learns which one took the link (after a
    // fail-over, the promoted one).
    if (dataSource().contains(u',')) {
        const QString server = linkServer(QSqlDatabase::database(name_, false), driver_);
        if (!server.isEmpty()) line += QStringLiteral(", on ") + server;
    }
    postFGLog(QStringLiteral("DB"), line);
}

DbResult DbConnection::execute(const QString& sql) {
    return run(sql, false);
}

DbResult DbConnection::executeSingle(const QString& sql) {
    return run(sql, true);
}

std::shared_ptr<detail::ResultState> DbConnection::newState() {
    auto state = std::make_shared<detail::ResultState>();
    state->sqlite = driver_ == u"QSQLITE";
    state->driver = driver_;
    if (state->sqlite) state->deadline = [timeout = timeout_] { timeout.arm(); };
    return state;
}

std::shared_ptr<detail::ResultState> DbConnection::beginStatement() {
    assertOwnerThread();
    releaseStreamingResult();
    reopenWhenBroken();
    auto state = newState();
    if (!isOpen()) {
        state->error = {ErrNo::Database, QStringLiteral("The database connection is not open.")};
        state->finished = true;
    } else if (noteEndedTransaction()) {
        state->error = endedTransactionError();
        state->finished = true;
    } else if (timeout_.stopped()) {
        // A cancel request finds nothing to cancel between two statements.
        state->error = {ErrNo::Database, QStringLiteral("The statement was stopped: nobody waits for it.")};
        state->finished = true;
    }
    return state;
}

DbResult DbConnection::run(const QString& sql, bool singleStatement, const QString& written) {
    auto state = beginStatement();
    if (state->finished) return DbResult(state);
    const QString text = state->sqlite ? rewriteLeftRightCalls(sql) : sql;
    if (state->sqlite && sql.contains(u'*')) followTableChanges();
    state->query = QSqlQuery(database());
    state->query.setForwardOnly(true);
    // SQLite runs only the first statement of a text anyway.
    const bool prepared = singleStatement && driver_ == u"QPSQL";
    timeout_.arm();
    ++statementsRun_;
    ++roundTrips_;
    const bool ran = prepared ? state->query.prepare(text) && state->query.exec() : state->query.exec(text);
    return settle(state, written.isEmpty() ? sql : written, ran);
}

namespace {

// Whether the rows of a statement keep their columns whatever another
// program does to its tables: not when it takes them from a table with "*"
// (COUNT(*) aside). A program that adds a column to the table changes such
// a statement's rows, and one prepared before would still stand for the old
// ones: PostgreSQL refuses it, and Qt's SQLite driver reads past the end of
// its row. Multiplication counts as "*" too.
bool keepsItsColumns(const QString& sql) {
    if (!sql.contains(u'*')) return true; // the common case, asked for on every statement on PostgreSQL
    QString text = sql;
    static const QRegularExpression countAll(QStringLiteral("\\(\\s*\\*\\s*\\)"));
    text.remove(countAll);
    return !text.contains(u'*');
}

} // namespace

DbResult DbConnection::executeBound(const QString& sql, const SqlArgs& args) {
    assertOwnerThread();
    if (literalStatements_ || dateQuote_ != u"'") return run(renderStatement(sql, args, dateQuote_), false);
    // PostgreSQL would prepare a statement taking all columns of a table for
    // each use (see takePrepared), and Qt's driver spends a round trip on the
    // prepare and another on dropping it: as text it costs one.
    if (driver_ == u"QPSQL" && !keepsItsColumns(sql))
        return run(renderStatement(sql, args, dateQuote_), false, sql);
    auto state = beginStatement();
    if (state->finished) return DbResult(state);
    OpError failure;
    if (!takePrepared(sql, state, &failure)) {
        state->error = failure;
        state->finished = true;
        noteFailure(failure.description);
        return DbResult(state);
    }
    // An ODBC driver hands a real over as a double, which an exact column
    // rounds otherwise than the literal's decimal: it gets the literal's text.
    const bool realsAsText = driver_ == u"QODBC";
    for (qsizetype i = 0; i < args.size(); ++i) {
        QVariant value = boundValue(args[i]);
        if (realsAsText && value.typeId() == QMetaType::Double) value = literalOf(args[i], dateQuote_);
        state->query.bindValue(static_cast<int>(i), value);
    }
    timeout_.arm();
    ++statementsRun_;
    ++roundTrips_;
    const bool ran = state->query.exec();
    const DbResult result = settle(state, sql, ran);
    if (!ran) {
        // A statement that failed is not kept: its driver may hold what is
        // left of the failure (PostgreSQL) until the statement goes, which
        // frees the link for the next one as a statement run as text does.
        const auto found = statementIndex_.find(sql);
        if (found != statementIndex_.end() && (*found)->user.lock() == state) {
            statements_.erase(*found);
            statementIndex_.erase(found);
        }
    }
    return result;
}

namespace {

const QString kBatchNotRun =
    QStringLiteral("The statement was not run: an earlier statement of its batch failed.");

// Qt names the session's handle by the library's struct: "pg_conn*" (older Qt: "PGconn*").
PGconn* postgresSession(const QSqlDatabase& db) {
    if (!db.driver()) return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid()) return nullptr;
    if (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0)
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

} // namespace

QList<DbResult> DbConnection::executeBatch(const QList<BoundStatement>& statements) {
    assertOwnerThread();
    QList<DbResult> results;
    results.reserve(statements.size());
    if (statements.isEmpty()) return results;
    if (driver_ != u"QPSQL" || literalStatements_ || dateQuote_ != u"'") {
        bool failed = false;
        for (const BoundStatement& s : statements) {
            if (failed) {
                auto state = newState();
                state->error = OpError{ErrNo::Database, kBatchNotRun};
                state->finished = true;
                results.append(DbResult(state));
                continue;
            }
            DbResult result = executeBound(s.sql, s.args);
            result.d_->keepAll();
            failed = !result.ok();
            results.append(result);
        }
        return results;
    }
    QList<std::shared_ptr<detail::ResultState>> states{beginStatement()};
    const std::shared_ptr<detail::ResultState>& first = states.front();
    PGconn* session = first->finished ? nullptr : postgresSession(database());
    if (!first->finished && !session) {
        first->error = {ErrNo::Database, QStringLiteral("The database connection is not open.")};
        first->finished = true;
    }
    if (first->finished) {
        results.append(DbResult(first));
        for (qsizetype i = 1; i < statements.size(); ++i)
            results.append(DbResult(first));
        return results;
    }
    QList<detail::PipelineStatement> batch;
    batch.reserve(statements.size());
    for (qsizetype i = 0; i < statements.size(); ++i) {
        if (i > 0) states.append(newState());
        const BoundStatement& s = statements[i];
        batch.append({s.sql, s.args, !keepsItsColumns(s.sql)});
    }
    if (!batchStatements_) batchStatements_ = std::make_unique<detail::PgPreparedSet>();
    timeout_.arm();
    statementsRun_ += static_cast<quint64>(statements.size());
    const detail::PipelineRun run = detail::runPipeline(
        session, *batchStatements_, batch, states,
        [this](const QString& name, const QString& sql) { return spellColumn(name, sql); });
    roundTrips_ += static_cast<quint64>(run.roundTrips);
    statementsPrepared_ += static_cast<quint64>(run.prepared);
    if (!run.linkFailure.isEmpty()) {
        // The session is left as the failure left it: the next statement makes a new one.
        noteFailure(run.linkFailure);
    } else {
        for (const auto& state : states) {
            if (state->ok) continue;
            noteFailure(state->error.description);
            break;
        }
    }
    for (const auto& state : states) {
        if (!state->ok) state->error.description = maskSecrets(state->error.description);
        results.append(DbResult(state));
    }
    return results;
}

// SQLite counts every change of a table in the file's schema version,
// whoever made it, but a connection reads its tables' columns again only
// when a statement runs into the change: one prepared before that stands
// for the old columns, and Qt's driver, having made room for those, writes
// past it when the statement turns out to give more. So before a statement
// taking all columns is prepared, run as text or used again, the version is
// looked at; when it moved, those kept are dropped and one small read brings
// the connection's columns up to date. A change landing between this look
// and the statement's start (microseconds) is not caught.
bool DbConnection::followTableChanges() {
    if (driver_ != u"QSQLITE") return false;
    if (!schemaProbeReady_) {
        schemaProbe_ = QSqlQuery(database());
        schemaProbe_.setForwardOnly(true);
        if (!schemaProbe_.prepare(QStringLiteral("PRAGMA schema_version"))) return false;
        schemaProbeReady_ = true;
    }
    if (!schemaProbe_.exec() || !schemaProbe_.next()) return false;
    const qint64 version = schemaProbe_.value(0).toLongLong();
    schemaProbe_.finish();
    if (version == schemaVersion_) return true;
    for (auto it = statements_.begin(); it != statements_.end();) {
        if (it->allColumns) {
            statementIndex_.remove(it->sql);
            it = statements_.erase(it);
        } else {
            ++it;
        }
    }
    QSqlQuery reload(database());
    if (!reload.exec(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1"))) return false;
    reload.finish();
    schemaVersion_ = version;
    return true;
}

// The statement prepared for the text: the cached one, unless a result made
// from it is still being read (then one of its own for this use). One whose
// rows take their columns from a table with "*" is kept on SQLite as
// followTableChanges says; elsewhere it is prepared for each use
// (PostgreSQL refuses a kept one whose table changed).
bool DbConnection::takePrepared(const QString& sql, const std::shared_ptr<detail::ResultState>& state,
                                OpError* error) {
    auto found = statementIndex_.constFind(sql);
    const bool allColumns = found != statementIndex_.cend() ? (*found)->allColumns : !keepsItsColumns(sql);
    // Looked at before preparing: a statement is never older than the version it is kept with.
    const bool keep = !allColumns || followTableChanges();
    if (allColumns) found = keep ? statementIndex_.constFind(sql) : statementIndex_.cend();
    if (found != statementIndex_.cend()) {
        const auto entry = *found;
        const auto user = entry->user.lock();
        if (!user || user->finished || !user->query.isActive()) {
            statements_.splice(statements_.begin(), statements_, entry);
            entry->user = state;
            state->query = entry->query;
            return true;
        }
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    timeout_.arm();
    if (!query.prepare(state->sqlite ? rewriteLeftRightCalls(sql) : sql)) {
        setError(error, timedOut() ? timeoutError() : errorOf(query.lastError()));
        return false;
    }
    ++statementsPrepared_;
    ++roundTrips_;
    state->query = query;
    if (found != statementIndex_.cend()) return true; // the cached one is busy
    if (!keep) return true;
    statements_.push_front(CachedStatement{sql, query, state, allColumns});
    statementIndex_.insert(sql, statements_.begin());
    while (statements_.size() > static_cast<size_t>(kCachedStatements)) {
        statementIndex_.remove(statements_.back().sql);
        statements_.pop_back();
    }
    return true;
}

DbResult DbConnection::settle(const std::shared_ptr<detail::ResultState>& state, const QString& sql,
                              bool ran) {
    if (!ran) {
        state->error = timedOut() ? timeoutError() : errorOf(state->query.lastError());
        state->finish();
        noteFailure(state->error.description);
        noteEndedTransaction();
        return DbResult(state);
    }
    state->ok = true;
    state->hasRows = state->query.isSelect();
    if (state->hasRows) {
        state->describe([this, &sql](const QString& name) { return spellColumn(name, sql); });
        if (!state->sqlite) streaming_ = state;
    } else {
        state->affected = reportsRowCount(sql) ? state->query.numRowsAffected() : -1;
        state->finish();
    }
    return DbResult(state);
}

// The statement ran into its time limit (SQLite stops it with a bare
// "interrupted"; PostgreSQL names the cancel itself).
bool DbConnection::timedOut() const {
    return driver_ == u"QSQLITE" && timeout_.expired();
}

OpError DbConnection::timeoutError() const {
    return OpError{
        ErrNo::Database,
        QStringLiteral("The statement ran longer than %1 seconds and was stopped.").arg(timeout_.seconds())};
}

// PostgreSQL folds unquoted names to lower case: give each column back as the
// statement spelled it, else as the schema spells it. The words of a
// statement are gathered once and kept by its text.
QString DbConnection::spellColumn(const QString& name, const QString& sql) const {
    if (driver_ == u"QSQLITE" || name != name.toLower()) return name;
    auto words = spellings_.constFind(sql);
    if (words == spellings_.cend()) {
        if (spellings_.size() >= kKeptSpellings) spellings_.clear();
        QHash<QString, QString> found;
        static const QRegularExpression word(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*"));
        auto it = word.globalMatch(sql);
        while (it.hasNext()) {
            const QString token = it.next().captured();
            const QString key = token.toLower();
            if (!found.contains(key)) found.insert(key, token); // the first spelling counts
        }
        words = spellings_.insert(sql, found);
    }
    const QString spelled = words->value(name);
    if (!spelled.isEmpty()) return spelled;
    const QString schema = schemaSpelling(name);
    return schema.isEmpty() ? name : schema;
}

// One transaction step: SQLite takes it as a statement (so BEGIN can be
// IMMEDIATE), the other drivers through their own transaction calls.
bool DbConnection::transactionStep(const QString& sqliteStatement, bool (QSqlDatabase::*step)(),
                                   OpError* error) {
    bool ok;
    ++statementsRun_;
    ++roundTrips_;
    if (driver_ == u"QSQLITE") {
        QSqlQuery q(database());
        ok = q.exec(sqliteStatement);
        if (!ok) setError(error, errorOf(q.lastError()));
    } else {
        QSqlDatabase db = database();
        ok = (db.*step)();
        if (!ok) setError(error, errorOf(db.lastError()));
    }
    if (!ok) noteFailure();
    return ok;
}

bool DbConnection::noteEndedTransaction() {
    if (!inTransaction_) return false;
    if (transactionEnded_) return true;
    if (driver_ != u"QSQLITE" || !QSqlDatabase::contains(name_)) return false;
    if (sqliteAutocommit(QSqlDatabase::database(name_, false)) != 1) return false;
    transactionEnded_ = true;
    endedBecause_ = lastFailure_;
    return true;
}

OpError DbConnection::endedTransactionError() const {
    QString text = QStringLiteral("The database ended the transaction");
    if (!endedBecause_.isEmpty()) text += QStringLiteral(" (") + endedBecause_ + u')';
    return OpError{ErrNo::Database, text + QStringLiteral("; nothing more runs in it.")};
}

bool DbConnection::beginTrans(OpError* error) {
    assertOwnerThread();
    releaseStreamingResult();
    reopenWhenBroken();
    if (!isOpen()) {
        setError(error, {ErrNo::Database, QStringLiteral("The database connection is not open.")});
        return false;
    }
    transactionEnded_ = false;
    // IMMEDIATE takes SQLite's write lock at once, so two programs never
    // deadlock upgrading their read locks halfway through.
    inTransaction_ = transactionStep(QStringLiteral("BEGIN IMMEDIATE"), &QSqlDatabase::transaction, error);
    return inTransaction_;
}

bool DbConnection::commitTrans(OpError* error) {
    assertOwnerThread();
    releaseStreamingResult();
    if (!inTransaction_) {
        setError(error, {ErrNo::Database, QStringLiteral("No transaction is open.")});
        return false;
    }
    // What the transaction held is gone: its owner hears so and rolls back.
    if (noteEndedTransaction()) {
        setError(error, endedTransactionError());
        return false;
    }
    // A COMMIT that fails may end the transaction too (a full disk).
    if (!transactionStep(QStringLiteral("COMMIT"), &QSqlDatabase::commit, error)) {
        noteEndedTransaction();
        return false;
    }
    inTransaction_ = false;
    return true;
}

bool DbConnection::rollbackTrans(OpError* error) {
    assertOwnerThread();
    releaseStreamingResult();
    if (!inTransaction_) {
        setError(error, {ErrNo::Database, QStringLiteral("No transaction is open.")});
        return false;
    }
    // The database rolled back already: there is nothing to send.
    const bool ended = noteEndedTransaction();
    inTransaction_ = false;
    transactionEnded_ = false;
    endedBecause_.clear();
    if (ended) return true;
    return transactionStep(QStringLiteral("ROLLBACK"), &QSqlDatabase::rollback, error);
}

QList<DbCatalogEntry> DbConnection::tableCatalogue(OpError* error) {
    assertOwnerThread();
    releaseStreamingResult();
    reopenWhenBroken();
    QList<DbCatalogEntry> entries;
    if (!isOpen()) {
        setError(error, {ErrNo::Database, QStringLiteral("The database connection is not open.")});
        return entries;
    }
    const QSqlDatabase db = database();
    const struct {
        QSql::TableType type;
        const char* name;
    } kinds[] = {{QSql::Tables, "TABLE"}, {QSql::Views, "VIEW"}, {QSql::SystemTables, "SYSTEM TABLE"}};
    for (const auto& kind : kinds) {
        for (const QString& table : db.tables(kind.type)) {
            DbCatalogEntry e;
            const qsizetype dot = table.lastIndexOf(u'.');
            e.schema = dot >= 0 ? table.left(dot) : QString();
            e.name = dot >= 0 ? table.mid(dot + 1) : table;
            e.catalog = db.databaseName();
            e.type = QLatin1String(kind.name);
            entries.append(e);
        }
    }
    return entries;
}

bool DbConnection::callProcedure(const QString& name, const QVariantList& inputs, int outputCount,
                                 QVariantList* outputs, OpError* error) {
    assertOwnerThread();
    releaseStreamingResult();
    reopenWhenBroken();
    if (!isOpen()) {
        setError(error, {ErrNo::Database, QStringLiteral("The database connection is not open.")});
        return false;
    }
    if (noteEndedTransaction()) {
        setError(error, endedTransactionError());
        return false;
    }
    QStringList marks;
    for (qsizetype i = 0; i < inputs.size() + outputCount; ++i)
        marks << QStringLiteral("?");
    QSqlQuery q(database());
    if (!q.prepare(QStringLiteral("{call %1(%2)}").arg(name, marks.join(QStringLiteral(", "))))) {
        setError(error, errorOf(q.lastError()));
        noteFailure();
        return false;
    }
    int position = 0;
    for (const QVariant& input : inputs)
        q.bindValue(position++, input, QSql::In);
    for (int i = 0; i < outputCount; ++i)
        q.bindValue(position++, QVariant(QString(64, u' ')), QSql::Out);
    ++statementsRun_;
    ++roundTrips_;
    if (!q.exec()) {
        setError(error, errorOf(q.lastError()));
        noteFailure();
        return false;
    }
    if (outputs) {
        outputs->clear();
        for (int i = 0; i < outputCount; ++i)
            outputs->append(q.boundValue(static_cast<int>(inputs.size()) + i));
    }
    return true;
}

} // namespace tcpsrv
