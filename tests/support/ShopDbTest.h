#pragma once

#include "db/DbConnection.h"
#include "db/ShopDatabase.h"
#include "support/TestHome.h"

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>
#include <memory>

namespace tcpsrv::test {

// The engines every database test runs on.
enum class DbEngine { SQLite, PostgreSQL, PostgreSQLOdbc };

std::string engineName(const ::testing::TestParamInfo<DbEngine>& info);
inline void PrintTo(DbEngine engine, std::ostream* os) {
    *os << (engine == DbEngine::SQLite       ? "SQLite"
            : engine == DbEngine::PostgreSQL ? "PostgreSQL"
                                             : "PostgreSQLOdbc");
}
::testing::internal::ParamGenerator<DbEngine> allDbEngines();

// A test home with its own shop databases whose main connection is a freshly
// made shop database with the full schema, on the engine of the test parameter. PostgreSQL runs skip when
// TCPSRV_TEST_PG is unset and fail when it is set but unreachable.
class ShopDbTest : public TestHome, public ::testing::WithParamInterface<DbEngine> {
protected:
    void SetUp() override;
    void TearDown() override;

    DbConnection& mainConnection() { return shop.main; }

    // The connection string of the engine (the SQLite file is in the home).
    QString connectionString() const { return connectionString_; }
    // Runs a statement on the main connection and fails the test when it fails.
    void run(const QString& sql);
    // The first column of the first row of a query, as text.
    QString scalar(const QString& sql);
    // Every row of a table on a connection, ordered by orderBy, one text per
    // row: each column but those left out as its stored type (SQLite's
    // typeof, PostgreSQL's pg_typeof) and its value as the engine quotes it.
    static QStringList storedRows(DbConnection& db, const QString& table, const QString& orderBy,
                                  const QStringList& leftOut = {});
    // Error-log records and those naming the label.
    int errorRecords() const;
    int errorRecordsNaming(const QString& label) const;

    ShopDatabase shop;

private:
    QString connectionString_;
    // Holds an advisory lock on the test database: test programs and ctest
    // workers running side by side take turns on it.
    std::unique_ptr<DbConnection> turn_;
};

// Makes (or empties) the PostgreSQL database of that name on the test server
// and gives it the full shop schema, for a server process to run on. False
// with the reason when it cannot.
bool freshPostgresShop(const QString& databaseName, QString* connectionString, QString* why);
// The same on the server of a PostgreSQL connection string (whose catalogue
// must exist); *connectionString is that string with the new catalogue.
bool freshPostgresShopOn(const QString& pg, const QString& databaseName, QString* connectionString,
                         QString* why);

// The test PostgreSQL server (TCPSRV_TEST_PG_CTL), restarted or stopped
// under a test. One that a test left stopped is started again when the
// control goes, for the tests after it.
class PostgresControl {
public:
    static bool available();
    ~PostgresControl();
    // Runs pg_ctl with the arguments ("restart -m fast", "stop -m fast",
    // "start") and waits for it; the failure, empty when it worked.
    QString run(const QString& arguments);
    // The same without waiting: finished() tells when it has ended, and
    // result() what run() would have said.
    void begin(const QString& arguments);
    bool finished();
    QString result();

private:
    QProcess process_;
    QString arguments_;
    bool stopped_ = false;
};

// The connection string for an engine; empty when the engine is not set up here.
QString connectionStringFor(DbEngine engine, const QString& sqliteFile);

} // namespace tcpsrv::test
