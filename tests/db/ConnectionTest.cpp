/*
 * Tests how ShopDatabase and DbConnection open links from INI connection strings.
 * MainConnectionTest writes GCNT into the process INI file and calls InitINIgCNT with a
 * PasswordPrompt. It records every text LogHub raises loudly, so a test can check both what the
 * user would see and what the error log, decoded from Big5, holds. BrokenConnectionTest runs on
 * each engine against a lost link and a failure inside a transaction. The PostgresTargets tests
 * run only when TCPSRV_TEST_PG names a server, and check how host lists, port lists, session kinds
 * and quoted values reach libpq.
 */
#include "base/Ini.h"
#include "db/ConnectionString.h"
#include "db/ShopDatabase.h"
#include "logs/LogHub.h"
#include "support/ShopDbTest.h"
#include "text/Big5.h"

#include <QFileInfo>
#include <QTcpServer>

namespace tcpsrv::test {
namespace {

// Fixture with a fresh ShopDatabase and prompt for each test. The LogHub connection is made in
// SetUp and cut first in TearDown, so the lambda capturing this is not called after the fixture
// ends.
class MainConnectionTest : public TestHome {
protected:
    void SetUp() override {
        TestHome::SetUp();
        connection_ = QObject::connect(&LogHub::instance(), &LogHub::loudErrorRaised,
                                       [this](const QString& text) { shown_ << text; });
    }
    void TearDown() override {
        QObject::disconnect(connection_);
        shop.close();
        TestHome::TearDown();
    }
    // Writes the main connection string under PARAM/GCNT of the INI file that InitINIgCNT reads.
    void setGcnt(const QString& value) {
        WriteIni(processSettings().IniFile, QStringLiteral("PARAM"), QStringLiteral("GCNT"), value);
    }
    // tcpsrv.ERR is written in Big5, so it is decoded before any text check.
    QString errorLog() const { return fromBig5(readBytes(QStringLiteral("tcpsrv.ERR"))); }

    bool initMain() { return shop.InitINIgCNT(processSettings().IniFile, prompt); }
    DbConnection& mainConnection() { return shop.main; }

    ShopDatabase shop;
    // Left empty unless a test assigns one; when it is empty, no password is asked for and nothing
    // is appended.
    PasswordPrompt prompt;
    QStringList shown_;
    QMetaObject::Connection connection_;
};

TEST_F(MainConnectionTest, OpensFromTheIniAndDerivesTheMenuConnection) {
    // An empty file is enough, because the open needs an existing file, as the next test shows.
    writeBytes(QStringLiteral("shop.db"), QByteArray());
    setGcnt(QStringLiteral("Provider=SQLite;Data Source=shop.db"));
    ASSERT_TRUE(initMain()) << errorLog().toStdString();
    EXPECT_EQ(shop.dialect().KindName, QStringLiteral("SQLITE"));
    EXPECT_EQ(shop.dialect().ServerDate, QStringLiteral("getdate()"));
    EXPECT_EQ(mainConnection().providerName(), QStringLiteral("SQLite"));
    EXPECT_EQ(mainConnection().dataSource(), QStringLiteral("shop.db"));
    // A menu string written in other letter case still finds shop.db, as Windows would.
    WriteIni(processSettings().IniFile, QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"),
             QStringLiteral("PROVIDER=SQLITE;DATA SOURCE=SHOP.DB"));
    // openMenuConnection reads GCNTMENU from the same INI file, and its data source keeps the case
    // it was written in.
    EXPECT_TRUE(shop.openMenuConnection(processSettings().IniFile, QStringLiteral("QV35")));
    EXPECT_TRUE(shop.menuAvailable());
    EXPECT_EQ(shop.menu.dataSource(), QStringLiteral("SHOP.DB"));
    EXPECT_TRUE(shop.menu.execute(QStringLiteral("SELECT 1")).ok());
    // The open must not create a new file under the upper-case name.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("SHOP.DB"))));
    EXPECT_TRUE(shown_.isEmpty());
}

TEST_F(MainConnectionTest, AMissingSqliteFileFailsAndIsNotCreated) {
    // The password in this string must be masked as *** in the shown text and absent from the log.
    setGcnt(QStringLiteral("Provider=SQLite;Data Source=none.db;Password=secret"));
    EXPECT_FALSE(initMain());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("none.db"))));
    // Exactly one error-log entry names ConnectADO as the failing step.
    EXPECT_EQ(errorLog().count(QStringLiteral("處理程序: (ConnectADO)")), 1);
    ASSERT_EQ(shown_.size(), 1);
    EXPECT_TRUE(shown_[0].startsWith(QStringLiteral("連線失敗!\n")));
    EXPECT_TRUE(shown_[0].contains(QStringLiteral("Password=***")));
    EXPECT_TRUE(shown_[0].contains(QStringLiteral("請檢查GCNT設定:") + processSettings().IniFile));
    EXPECT_FALSE(shown_[0].contains(QStringLiteral("secret")));
    EXPECT_FALSE(errorLog().contains(QStringLiteral("secret")));
    // The menu connection then simply stays unavailable.
    EXPECT_FALSE(shop.openMenuConnection(processSettings().IniFile, QStringLiteral("QV35")));
    EXPECT_FALSE(shop.menuAvailable());
}

TEST_F(MainConnectionTest, JetFilesAreRefusedWithAClearReason) {
    DbConnection c;
    // A Jet provider is refused with the word Jet in the log. kindKey keeps the provider's first
    // seven letters, in upper case.
    EXPECT_FALSE(
        ConnectADO(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\QV35\\shop.mdb"), c));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("Jet")));
    EXPECT_EQ(c.kindKey(), QStringLiteral("MICROSO"));
}

// With a user but no password, the prompt is called once with the connection string, and the
// answer is appended as Password=...;.
TEST_F(MainConnectionTest, SqlServerWithoutPasswordAsksOnceThroughThePrompt) {
    int asked = 0;
    // The prompt receives the string as its text, a title and a default answer, and returns the
    // password or nothing.
    prompt = ([&](const QString& prompt, const QString& title, const QString& def) -> std::optional<QString> {
        ++asked;
        EXPECT_EQ(
            prompt,
            QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;Initial Catalog=QVSQL;User ID=sa"));
        EXPECT_EQ(title, QStringLiteral("資料庫連線密碼"));
        EXPECT_EQ(def, QStringLiteral("xxxx"));
        return QStringLiteral("typed");
    });
    setGcnt(QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;Initial Catalog=QVSQL;User ID=sa"));
    // The port has no listener, so the open fails after the prompt has been answered.
    EXPECT_FALSE(initMain()); // nothing listens there
    EXPECT_EQ(asked, 1);
    // The typed password is appended to the connection string but kept out of the error log.
    EXPECT_TRUE(mainConnection().connectionString().endsWith(QStringLiteral(";Password=typed;")));
    EXPECT_FALSE(errorLog().contains(QStringLiteral("typed")));

    // A string that already holds a password, even in upper case, is not prompted for, so asked
    // stays 1.
    setGcnt(QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;User ID=sa;PASSWORD=pw"));
    EXPECT_FALSE(initMain());
    EXPECT_EQ(asked, 1);
}

TEST_F(MainConnectionTest, HeadlessWithoutPromptAppendsNothing) {
    // With the default empty prompt, the string is left exactly as configured.
    setGcnt(QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;User ID=sa"));
    EXPECT_FALSE(initMain());
    EXPECT_EQ(mainConnection().connectionString(),
              QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;User ID=sa"));
}

using BrokenConnectionTest = ShopDbTest;

TEST_P(BrokenConnectionTest, ALostLinkIsReopenedForTheNextStatement) {
    // On PostgreSQL the server ends the very session that asks, so that statement fails and the
    // connection must reconnect for the next one.
    if (GetParam() == DbEngine::SQLite) GTEST_SKIP() << "a file has no link to lose";
    // The backend ends while it answers: that statement fails, the next one
    // runs on a new link.
    const DbResult killed =
        mainConnection().execute(QStringLiteral("SELECT pg_terminate_backend(pg_backend_pid())"));
    const DbResult probe = mainConnection().execute(QStringLiteral("SELECT 1"));
    EXPECT_FALSE(killed.ok());
    ASSERT_TRUE(probe.ok()) << probe.error().description.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM xxPARAM")), QStringLiteral("0"));
}

TEST_P(BrokenConnectionTest, AFailedStatementInsideATransactionLeavesItToItsOwner) {
    ASSERT_TRUE(mainConnection().beginTrans());
    run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('A', '1')"));
    EXPECT_FALSE(mainConnection().execute(QStringLiteral("SELECT NoSuchColumn FROM xxPARAM")).ok());
    // The result of this insert is not checked, because engines differ on whether a transaction
    // with a failed statement accepts more. Only the open transaction and its rollback are
    // checked.
    mainConnection().execute(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('B', '2')"));
    EXPECT_TRUE(mainConnection().inTransaction());
    EXPECT_TRUE(mainConnection().rollbackTrans());
    // The owner's rollback removes everything, including row A inserted before the failure.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM xxPARAM")), QStringLiteral("0"));
}

INSTANTIATE_TEST_SUITE_P(Engines, BrokenConnectionTest, allDbEngines(), engineName);

// A PostgreSQL string on the test server with its host and port items as
// given and the server's catalogue, user and password.
QString postgresString(const QString& pg, const QString& target) {
    // target is appended last and must carry its own Data Source and Port items along with
    // anything else under test.
    return QStringLiteral("Provider=PostgreSQL;Initial Catalog=%1;User ID=%2;Password=%3;")
               .arg(connectionProperty(pg, QStringLiteral("Initial Catalog")),
                    connectionProperty(pg, QStringLiteral("User ID")),
                    connectionProperty(pg, QStringLiteral("Password"))) +
           target;
}

// A port on the loopback that nothing listens on.
quint16 closedPort() {
    // Listening without a port lets the system pick a free one. Closing it at once leaves a port
    // that refuses, and 0 means none could be had.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost)) return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// libpq gets the host and port lists and the session kind: the host that
// refuses is passed over, and a kind the server is not is refused.
TEST(PostgresTargets, HostAndPortListsReachTheServer) {
    // TCPSRV_TEST_PG holds a connection string for a reachable PostgreSQL, whose items are reused
    // here.
    const QString pg = qEnvironmentVariable("TCPSRV_TEST_PG");
    if (pg.isEmpty()) GTEST_SKIP() << "TCPSRV_TEST_PG is not set";
    const QString host = connectionProperty(pg, QStringLiteral("Data Source"));
    const QString port = connectionProperty(pg, QStringLiteral("Port"));
    const quint16 closed = closedPort();
    ASSERT_NE(closed, 0);

    DbConnection db;
    OpError error;
    // Hosts host,host pair with ports closed,port. The first pair refuses and the second serves,
    // as inet_server_port then confirms.
    ASSERT_TRUE(db.open(
        postgresString(pg, QStringLiteral("Data Source=%1,%1;Port=%2,%3").arg(host).arg(closed).arg(port)),
        &error))
        << error.description.toStdString();
    DbResult served = db.execute(QStringLiteral("SELECT inet_server_port()"));
    ASSERT_TRUE(served.next()) << served.error().description.toStdString();
    EXPECT_EQ(served.text(0), port);
    served.close();
    db.close();

    // The server takes writes: one asked for a standby is refused.
    EXPECT_FALSE(db.open(
        postgresString(pg,
                       QStringLiteral("Data Source=%1;Port=%2;Target Session Attrs=standby").arg(host, port)),
        &error));
    // The open fails at the session-kind check, and the server's message says it is not a hot
    // standby.
    EXPECT_TRUE(error.description.contains(QStringLiteral("hot standby"))) << error.description.toStdString();
    // Both hosts of the list are tried before the open fails.
    EXPECT_FALSE(db.open(postgresString(pg, QStringLiteral("Data Source=%1,%1;Port=%2,%3;Target Session "
                                                           "Attrs=read-only")
                                                .arg(host)
                                                .arg(closed)
                                                .arg(port)),
                         &error));
    EXPECT_TRUE(error.description.contains(QString::number(closed)) &&
                error.description.contains(QStringLiteral("read-only")))
        << error.description.toStdString();
}

// Words of libpq's connection syntax in a value stay part of that value:
// a catalogue, user or host that smuggles in another keyword names no
// database, user or host there is.
TEST(PostgresTargets, ValuesCannotAddConnectionKeywords) {
    // Each catalogue or user value carries a second libpq keyword inside double quotes, single
    // quotes or braces. Every open must fail, because the value is taken whole as a name.
    const QString pg = qEnvironmentVariable("TCPSRV_TEST_PG");
    if (pg.isEmpty()) GTEST_SKIP() << "TCPSRV_TEST_PG is not set";
    const QString host = connectionProperty(pg, QStringLiteral("Data Source"));
    const QString port = connectionProperty(pg, QStringLiteral("Port"));
    const QString catalog = connectionProperty(pg, QStringLiteral("Initial Catalog"));
    const QString user = connectionProperty(pg, QStringLiteral("User ID"));
    const QString target = QStringLiteral(";Data Source=%1;Port=%2;Password=x").arg(host, port);
    const QString smuggled[] = {
        QStringLiteral("Initial Catalog=\"nosuchdb dbname=%1\";User ID=%2").arg(catalog, user) + target,
        QStringLiteral("Initial Catalog=\"nosuchdb' dbname='%1\";User ID=%2").arg(catalog, user) + target,
        QStringLiteral("Initial Catalog={nosuchdb\\' dbname=%1};User ID=%2").arg(catalog, user) + target,
        QStringLiteral("Initial Catalog=%1;User ID=\"nobody user=%2\"").arg(catalog, user) + target,
    };
    for (const QString& cs : smuggled) {
        SCOPED_TRACE(cs.toStdString());
        DbConnection db;
        OpError error;
        EXPECT_FALSE(db.open(QStringLiteral("Provider=PostgreSQL;") + cs, &error));
        EXPECT_FALSE(error.description.isEmpty());
    }
    // A host is a name to look up, whatever it holds: the server would
    // refuse the link asked for a standby, but never hears of one.
    DbConnection hostOnly;
    OpError refused;
    // The host value holds a name, a space and target_session_attrs twice. It must fail at host
    // lookup, never at the standby check.
    EXPECT_FALSE(hostOnly.open(QStringLiteral("Provider=PostgreSQL;Initial Catalog=%1;User ID=%2;Data "
                                              "Source=\"%3 target_session_attrs=standby,%3 "
                                              "target_session_attrs=standby\";Port=%4")
                                   .arg(catalog, user, host, port),
                               &refused));
    EXPECT_TRUE(refused.description.contains(QStringLiteral("translate host name")) &&
                !refused.description.contains(QStringLiteral("hot standby")))
        << refused.description.toStdString();
    // The same items without the smuggled words open.
    DbConnection db;
    OpError error;
    // With the same catalogue, user and target but no smuggled words the open succeeds, so the
    // failures above come from the smuggled words.
    EXPECT_TRUE(db.open(
        QStringLiteral("Provider=PostgreSQL;Initial Catalog=%1;User ID=%2").arg(catalog, user) + target,
        &error))
        << error.description.toStdString();
}

} // namespace
} // namespace tcpsrv::test
