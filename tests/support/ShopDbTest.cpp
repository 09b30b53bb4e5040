/*
 * Prepares shop databases for database tests, on SQLite or on the PostgreSQL server named by
 * TCPSRV_TEST_PG, reached directly or through ODBC. Each test program and engine gets its own
 * PostgreSQL database; ShopDbTest::SetUp makes sure it exists, takes an advisory lock on it so
 * programs running side by side take turns, empties its public schema and creates the shop schema,
 * and TearDown drops the lock after closing the shop. freshPostgresShop does the same reset for a
 * server process's database. The remaining helpers read rows back with their stored types, count
 * error-log records, and run pg_ctl through a shell, starting the server again after a stop.
 */
#include "support/ShopDbTest.h"

#include "db/ConnectionString.h"
#include "db/SchemaScripts.h"
#include "text/Big5.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace tcpsrv::test {

namespace {

// One database per test program and engine, so test programs run side by side.
QString privateDatabaseName(DbEngine engine) {
    // For a test program "/build/tests/OrderTest" on PostgreSQL this gives "tcpsrv_ordertest_pg";
    // baseName drops everything from the first dot on, and the ODBC engine's "odbc" suffix keeps
    // the two PostgreSQL engines in separate databases.
    return QStringLiteral("tcpsrv_%1_%2")
        .arg(QFileInfo(QCoreApplication::applicationFilePath()).baseName().toLower(),
             engine == DbEngine::PostgreSQL ? QStringLiteral("pg") : QStringLiteral("odbc"));
}

// Every item whose key is Initial Catalog in any case gets the new value; a string without that
// key comes back with no catalogue added.
QString withCatalog(const QString& pg, const QString& catalog) {
    QList<ConnectionItem> items = parseConnectionString(pg);
    for (ConnectionItem& item : items) {
        if (item.key.compare(u"Initial Catalog", Qt::CaseInsensitive) == 0) item.value = catalog;
    }
    return joinConnectionItems(items);
}

// Connects with the given string, so its own catalogue must already exist. CREATE DATABASE runs
// only when pg_database has no row of that name; the result is true when the database exists
// afterwards, otherwise *why holds the connection or creation error.
bool ensureDatabase(const QString& pg, const QString& name, QString* why) {
    DbConnection admin;
    OpError error;
    if (!admin.open(pg, &error)) {
        *why = error.description;
        return false;
    }
    DbResult found =
        admin.execute(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '%1'").arg(name));
    if (found.ok() && found.next()) return true;
    found.close();
    const DbResult made = admin.execute(QStringLiteral("CREATE DATABASE %1").arg(name));
    if (!made.ok()) {
        // Another program may have made it in between.
        DbResult again =
            admin.execute(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '%1'").arg(name));
        if (again.ok() && again.next()) return true;
        *why = made.error().description;
        return false;
    }
    return true;
}

} // namespace

// Gives each engine its suffix in the names of parameterised tests; "unknown" is reached only by a
// value outside the enum.
std::string engineName(const ::testing::TestParamInfo<DbEngine>& info) {
    switch (info.param) {
    case DbEngine::SQLite:
        return "SQLite";
    case DbEngine::PostgreSQL:
        return "PostgreSQL";
    case DbEngine::PostgreSQLOdbc:
        return "PostgreSQLOdbc";
    }
    return "unknown";
}

::testing::internal::ParamGenerator<DbEngine> allDbEngines() {
    return ::testing::Values(DbEngine::SQLite, DbEngine::PostgreSQL, DbEngine::PostgreSQLOdbc);
}

// An unset or empty TCPSRV_TEST_PG fails here, with that reason, before any connection is tried.
bool freshPostgresShop(const QString& databaseName, QString* connectionString, QString* why) {
    const QString pg = qEnvironmentVariable("TCPSRV_TEST_PG");
    if (pg.isEmpty()) {
        *why = QStringLiteral("TCPSRV_TEST_PG is not set");
        return false;
    }
    return freshPostgresShopOn(pg, databaseName, connectionString, why);
}

bool freshPostgresShopOn(const QString& pg, const QString& databaseName, QString* connectionString,
                         QString* why) {
    // The database has to exist before a connection to it can open, so it is made on the server
    // string's own catalogue first.
    if (!ensureDatabase(pg, databaseName, why)) return false;
    *connectionString = withCatalog(pg, databaseName);
    DbConnection shop;
    OpError error;
    if (!shop.open(*connectionString, &error)) {
        *why = error.description;
        return false;
    }
    // Warnings only, so the cascade drop does not report a notice for every object it removes; the
    // public schema is then dropped and made again, leaving no tables from an earlier run for
    // createShopSchema to meet.
    for (const char* sql : {"SET client_min_messages = warning", "DROP SCHEMA IF EXISTS public CASCADE",
                            "CREATE SCHEMA public"}) {
        const DbResult r = shop.execute(QLatin1String(sql));
        if (!r.ok()) {
            *why = r.error().description;
            return false;
        }
    }
    if (!createShopSchema(shop, &error)) {
        *why = error.description;
        return false;
    }
    return true;
}

// SQLite appends the file as given, so "shop.db" gives "Provider=SQLite;Data Source=shop.db".
// PostgreSQL swaps the catalogue for the private database; ODBC builds its string from the Data
// Source, Port, User ID and Password of TCPSRV_TEST_PG, with its own private database.
QString connectionStringFor(DbEngine engine, const QString& sqliteFile) {
    if (engine == DbEngine::SQLite) return QStringLiteral("Provider=SQLite;Data Source=") + sqliteFile;
    const QString pg = qEnvironmentVariable("TCPSRV_TEST_PG");
    if (pg.isEmpty()) return {};
    const QString db = privateDatabaseName(engine);
    if (engine == DbEngine::PostgreSQL) return withCatalog(pg, db);
    return QStringLiteral(
               "Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=%1;Port=%2;Database=%3;UID=%4;PWD=%5")
        .arg(connectionProperty(pg, QStringLiteral("Data Source")),
             connectionProperty(pg, QStringLiteral("Port")), db,
             connectionProperty(pg, QStringLiteral("User ID")),
             connectionProperty(pg, QStringLiteral("Password")));
}

void ShopDbTest::SetUp() {
    TestHome::SetUp();
    const DbEngine engine = GetParam();
    // SQLite starts from an empty file in the home, so every test begins with no tables.
    if (engine == DbEngine::SQLite) {
        writeBytes(QStringLiteral("shop.db"), QByteArray());
    } else {
        const QString pg = qEnvironmentVariable("TCPSRV_TEST_PG");
        // GTEST_SKIP leaves SetUp here, so nothing below runs for PostgreSQL without a server.
        if (pg.isEmpty()) GTEST_SKIP() << "TCPSRV_TEST_PG is not set";
        QString why;
        const QString database = privateDatabaseName(engine);
        ASSERT_TRUE(ensureDatabase(pg, database, &why)) << why.toStdString();
        // The lock lives on a connection of its own, so it is held for the whole test whatever the
        // main connection does, until turn_ is reset in TearDown; pg_advisory_lock waits while
        // another program holds the lock on the same name.
        turn_ = std::make_unique<DbConnection>();
        OpError error;
        ASSERT_TRUE(turn_->open(withCatalog(pg, database), &error)) << error.description.toStdString();
        ASSERT_TRUE(
            turn_->execute(QStringLiteral("SELECT pg_advisory_lock(hashtext('%1'))").arg(database)).ok());
    }
    connectionString_ = connectionStringFor(engine, QStringLiteral("shop.db"));
    // On failure the home's error log is printed with the assertion.
    ASSERT_TRUE(ConnectADO(connectionString_, shop.main))
        << readBytes(QStringLiteral("tcpsrv.ERR")).toStdString();
    shop.SetDBType();
    // The schema is reset only after the lock is held, so another program's test never loses its
    // tables midway.
    if (engine != DbEngine::SQLite) {
        run(QStringLiteral("SET client_min_messages = warning"));
        run(QStringLiteral("DROP SCHEMA IF EXISTS public CASCADE"));
        run(QStringLiteral("CREATE SCHEMA public"));
    }
    OpError error;
    ASSERT_TRUE(createShopSchema(mainConnection(), &error)) << error.description.toStdString();
}

// The shop is closed before the lock connection goes, so a program waiting on the lock starts only
// after this test's main connection is closed; the home's settings are restored last.
void ShopDbTest::TearDown() {
    shop.close();
    turn_.reset();
    TestHome::TearDown();
}

void ShopDbTest::run(const QString& sql) {
    const DbResult r = mainConnection().execute(sql);
    // ASSERT_TRUE in a void helper returns only from run(); the calling test goes on unless it
    // checks for a fatal failure.
    ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().description.toStdString();
}

QString ShopDbTest::scalar(const QString& sql) {
    DbResult r = mainConnection().execute(sql);
    EXPECT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().description.toStdString();
    // A failed query is recorded but still read; no row gives the text "<no row>" instead of an
    // empty string.
    if (!r.next()) return QStringLiteral("<no row>");
    return r.text(0);
}

QStringList ShopDbTest::storedRows(DbConnection& db, const QString& table, const QString& orderBy,
                                   const QStringList& leftOut) {
    // WHERE 1 = 0 returns no rows but still gives the column names.
    DbResult shape = db.execute(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table));
    EXPECT_TRUE(shape.ok()) << table.toStdString() << ": " << shape.error().description.toStdString();
    const bool sqlite = db.kindKey() == u"SQLITE";
    QStringList columns;
    for (int i = 0; i < shape.fieldCount(); ++i) {
        const QString c = shape.fieldName(i);
        if (leftOut.contains(c, Qt::CaseInsensitive)) continue;
        // On SQLite a column QTY holding 2 reads "QTY integer 2" and a text 'ab' reads "NAME text
        // 'ab'"; quote and quote_nullable both turn NULL into the text NULL, so the concatenated
        // row never becomes NULL.
        columns << (sqlite
                        ? QStringLiteral("'%1 ' || typeof(%1) || ' ' || quote(%1)").arg(c)
                        : QStringLiteral("'%1 ' || pg_typeof(%1)::text || ' ' || quote_nullable(%1)").arg(c));
    }
    shape.close();
    // Columns are joined with " | " into one text per row; orderBy is inserted as given.
    DbResult r = db.execute(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                .arg(columns.join(QStringLiteral(" || ' | ' || ")), table, orderBy));
    EXPECT_TRUE(r.ok()) << table.toStdString() << ": " << r.error().description.toStdString();
    QStringList rows;
    while (r.next())
        rows << r.text(0);
    return rows;
}

// A missing log file reads as empty and counts 0 records.
int ShopDbTest::errorRecords() const {
    return static_cast<int>(
        fromBig5(readBytes(QStringLiteral("tcpsrv.ERR"))).count(QStringLiteral("**記錄時間")));
}

// The label must follow the marker text exactly, inside parentheses, and is matched
// case-sensitively.
int ShopDbTest::errorRecordsNaming(const QString& label) const {
    return static_cast<int>(fromBig5(readBytes(QStringLiteral("tcpsrv.ERR")))
                                .count(QStringLiteral("處理程序: (") + label + u')'));
}

bool PostgresControl::available() {
    return !qEnvironmentVariable("TCPSRV_TEST_PG_CTL").isEmpty();
}

// A command still running is waited for first, so stopped_ reflects it before the server is
// started again.
PostgresControl::~PostgresControl() {
    if (process_.state() != QProcess::NotRunning) result();
    if (stopped_) run(QStringLiteral("start"));
}

void PostgresControl::begin(const QString& arguments) {
    arguments_ = arguments;
    // The command line is the variable's value, a space and the arguments, run by sh -c; stdout is
    // discarded while stderr stays for result().
    process_.start(QStringLiteral("sh"),
                   {QStringLiteral("-c"), qEnvironmentVariable("TCPSRV_TEST_PG_CTL") + u' ' + arguments +
                                              QStringLiteral(" >/dev/null")});
}

bool PostgresControl::finished() {
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(0);
}

// Waits up to 120000 ms. A timeout returns before stopped_ is touched; any successful command
// updates it, so a later "start" clears what a "stop" set.
QString PostgresControl::result() {
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(120000))
        return QStringLiteral("pg_ctl %1 did not end").arg(arguments_);
    if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0)
        return QStringLiteral("pg_ctl %1: %2")
            .arg(arguments_, QString::fromLocal8Bit(process_.readAllStandardError()));
    stopped_ = arguments_.startsWith(QStringLiteral("stop"));
    return {};
}

QString PostgresControl::run(const QString& arguments) {
    begin(arguments);
    return result();
}

} // namespace tcpsrv::test
