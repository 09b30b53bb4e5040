/*
 * Runs the server as a separate process, logs in a Client and sends it SERVER and GETUSR requests.
 * The parameterised tests run on the embedded SQLite shop and, when TCPSRV_TEST_PG is set, on a
 * fresh PostgreSQL shop that serves as both the main and the menu database. SERVER with selector
 * 00 runs on the main database and 04 on the menu database. It answers QV35SERVER00 with a
 * six-digit count, "-00001" for statements that return rows, or QV35SERVER07000000 followed by the
 * error text. The ServerCommandsMenu tests each start their own server with the menu database in a
 * copied or a missing SQLite file.
 */
#include "db/DbConnection.h"
#include "support/ServerProcess.h"
#include "support/ShopDbTest.h"
#include "text/Big5.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

// SERVER and GETUSR against a running server, on the embedded SQLite shop
// and on PostgreSQL.
class ServerCommandsDb : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (QLatin1String(GetParam()) == QLatin1String("PostgreSQL")) {
            if (qEnvironmentVariable("TCPSRV_TEST_PG").isEmpty()) GTEST_SKIP() << "TCPSRV_TEST_PG is not set";
            QString why;
            ASSERT_TRUE(freshPostgresShop(QStringLiteral("tcpsrv_protocol_pg"), &pg, &why))
                << why.toStdString();
            // Main (GCNT) and menu (GCNTMENU) both point at the same PostgreSQL shop.
            server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNT"), pg);
            server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"), pg);
        }
        // A two-second statement limit lets AStatementPastItsTimeFailsAlone finish quickly.
        server.setIni(QStringLiteral("PARAM"), QStringLiteral("SqlTimeoutSeconds"), QStringLiteral("2"));
        ASSERT_TRUE(server.start()) << server.output().toStdString();
        ASSERT_TRUE(client.connectTo(server.port()));
        ASSERT_TRUE(client.login()) << server.output().toStdString() << server.errors().toStdString();
    }
    QString server00(const QString& sql) { return client.request(QStringLiteral("QV35SERVER00") + sql); }
    QString server04(const QString& sql) { return client.request(QStringLiteral("QV35SERVER04") + sql); }

    ServerProcess server;
    Client client;
    // Stays empty on SQLite, which the tests use to tell the engines apart.
    QString pg; // the PostgreSQL shop's connection string
};

TEST_P(ServerCommandsDb, ServerReportsAffectedRows) {
    server00(QStringLiteral("DROP TABLE IF EXISTS prot_t"));
    EXPECT_TRUE(server00(QStringLiteral("CREATE TABLE prot_t (a INTEGER)"))
                    .startsWith(QStringLiteral("QV35SERVER00")));
    QStringList values;
    for (int i = 1; i <= 12; ++i)
        values << QStringLiteral("(%1)").arg(i);
    // Twelve rows are inserted, so the count comes back as "000012".
    EXPECT_EQ(server00(QStringLiteral("INSERT INTO prot_t (a) VALUES ") + values.join(QLatin1Char(','))),
              QStringLiteral("QV35SERVER00000012"));
    EXPECT_EQ(server00(QStringLiteral("UPDATE prot_t SET a = a + 1")), QStringLiteral("QV35SERVER00000012"));
    EXPECT_EQ(server00(QStringLiteral("DELETE FROM prot_t WHERE a > 100")),
              QStringLiteral("QV35SERVER00000000"));
    // Rows are ignored: a query reports no count.
    EXPECT_EQ(server00(QStringLiteral("SELECT a FROM prot_t")), QStringLiteral("QV35SERVER00-00001"));
    const QString bad = server00(QStringLiteral("SELEC nothing"));
    // The failure status is followed by the database's error text, which makes the reply longer
    // than the 18-character header.
    EXPECT_TRUE(bad.startsWith(QStringLiteral("QV35SERVER07000000"))) << bad.toStdString();
    EXPECT_GT(bad.size(), 18);
    // The connection is still good for the next command.
    EXPECT_EQ(server00(QStringLiteral("DELETE FROM prot_t")), QStringLiteral("QV35SERVER00000012"));
    server00(QStringLiteral("DROP TABLE prot_t"));
}

TEST_P(ServerCommandsDb, GetUsrListsTheMenuDatabaseUsers) {
    // GETUSR reads ID_User from the menu database, so the table is written through selector 04.
    server04(QStringLiteral("DELETE FROM ID_User"));
    // An empty user table gives the header alone, with the command word spelled "GetUsr".
    EXPECT_EQ(client.request(QStringLiteral("QV35GETUSR00")), QStringLiteral("QV35GetUsr00000000"));
    EXPECT_EQ(server04(QStringLiteral(
                  "INSERT INTO ID_User (UserID, UserName, UserPWD, GrpID) VALUES "
                  "('U02', 'Bob', 'pw2', '1'), ('U01', '小美', NULL, '1'), ('A09', 'Zed', 'z', '2')")),
              QStringLiteral("QV35SERVER00000003"));
    // Rows come in GrpID then UserID order, so A09 of group 2 comes last; the NULL password is an
    // empty field.
    EXPECT_EQ(
        client.request(QStringLiteral("QV35GETUSR00")),
        QStringLiteral(
            "QV35GetUsr00000000UserID\tUserName\tUserPWD;U01\t小美\t;U02\tBob\tpw2;A09\tZed\tz;RECORD_3"));
}

// Another program holds the user table locked: only the terminal that
// asked for the list waits, and it is answered once the lock goes.
TEST_P(ServerCommandsDb, AUserListThatWaitsHoldsOnlyItsOwnTerminal) {
    // Only PostgreSQL can make a reader wait on a table lock.
    if (pg.isEmpty()) GTEST_SKIP() << "readers never wait for a writer on SQLite";
    DbConnection holder;
    OpError error;
    ASSERT_TRUE(holder.open(pg, &error)) << error.description.toStdString();
    ASSERT_TRUE(holder.beginTrans(&error)) << error.description.toStdString();
    // The exclusive lock makes GETUSR's read of ID_User wait until the holder rolls back.
    ASSERT_TRUE(holder.execute(QStringLiteral("LOCK TABLE ID_User IN ACCESS EXCLUSIVE MODE")).ok());
    Client other;
    ASSERT_TRUE(other.connectTo(server.port()) && other.login());

    // The request is sent without waiting for its reply, so the test can go on using the other
    // terminal.
    client.send(QStringLiteral("QV35GETUSR00"));
    // While the first terminal waits, the other one is answered three times in a row.
    for (int i = 0; i < 3; ++i) {
        const QString echo = other.request(QStringLiteral("QV35ECHOSV00"), 5000);
        EXPECT_TRUE(echo.startsWith(QStringLiteral("QV35ECHOSV00"))) << i << ": " << echo.toStdString();
    }
    // Nothing has reached the waiting terminal yet.
    EXPECT_FALSE(client.socket().waitForReadyRead(0));
    ASSERT_TRUE(holder.rollbackTrans());
    // After the rollback the answer arrives; this shop has no users, so it is the header alone.
    EXPECT_EQ(fromBig5(client.readReply(20000)), QStringLiteral("QV35GetUsr00000000") + QChar(3));
}

// Reads the suite parameter from a free function so that test bodies can choose an engine-specific
// statement.
bool postgres() {
    return QLatin1String(::testing::TestWithParam<const char*>::GetParam()) == QLatin1String("PostgreSQL");
}

// A statement that runs past its time is that command's failure, and the
// terminal (and every other) goes on.
TEST_P(ServerCommandsDb, AStatementPastItsTimeFailsAlone) {
    // Each statement runs far longer than the two-second limit: a 30-second sleep, or a recursive
    // count with no end.
    const QString endless =
        postgres()
            ? QStringLiteral("SELECT pg_sleep(30)")
            : QStringLiteral(
                  "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT count(*) FROM c");
    const QString reply = server00(endless);
    EXPECT_TRUE(reply.startsWith(QStringLiteral("QV35SERVER07000000"))) << reply.toStdString();
    const QString errors = fromBig5(server.homeFile(QStringLiteral("tcpsrv.ERR")));
    // The timeout is written as exactly one error record, naming fmTCPSrv_MsgServer.
    EXPECT_EQ(errors.count(QStringLiteral("**記錄時間")), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("(fmTCPSrv_MsgServer)")));
    // The same connection still answers the next command.
    EXPECT_EQ(server00(QStringLiteral("SELECT 1")), QStringLiteral("QV35SERVER00-00001"));
}

// A failure while the users are read fails GETUSR: the pieces already sent
// are followed by its failure envelope, never by a count that looks complete.
TEST_P(ServerCommandsDb, GetUsrThatFailsWhileReadingIsAFailure) {
    // An expression that fails only while its row is being read: on PostgreSQL U3's two-character
    // ID makes the divisor zero, and on SQLite abs of the smallest 64-bit integer overflows.
    const QString failingPwd = postgres() ? QStringLiteral("(1 / (length(UserID) - 2))::text")
                                          : QStringLiteral("abs(-9223372036854775807 - 1)");
    // ID_User becomes a view over RealUser that fails only on U3. In GrpID, UserID order, U1 and
    // U2 come before it, so the failure happens partway through the read.
    for (const QString& sql :
         {QStringLiteral("ALTER TABLE ID_User RENAME TO RealUser"),
          QStringLiteral("CREATE INDEX realuser_order ON RealUser (GrpID, UserID)"),
          QStringLiteral(
              "INSERT INTO RealUser (UserID, UserName, UserPWD, GrpID) VALUES "
              "('U1', 'a', 'p', '1'), ('U2', 'b', 'p', '1'), ('U3', 'c', 'p', '1'), ('U4', 'd', 'p', '1')"),
          QStringLiteral("CREATE VIEW ID_User AS SELECT UserID, UserName, CASE WHEN UserID = 'U3' THEN ") +
              failingPwd + QStringLiteral(" ELSE UserPWD END AS UserPWD, GrpID FROM RealUser")}) {
        const QString reply = server04(sql);
        ASSERT_TRUE(reply.startsWith(QStringLiteral("QV35SERVER00")))
            << sql.toStdString() << reply.toStdString();
    }
    const QString reply = client.request(QStringLiteral("QV35GETUSR00"));
    // The failure envelope is spelled "GETUSR", unlike the "GetUsr" of a successful reply.
    EXPECT_TRUE(reply.contains(QStringLiteral("QV35GETUSR33000000"))) << reply.toStdString();
    EXPECT_FALSE(reply.contains(QStringLiteral("RECORD_"))) << reply.toStdString();
    const QString errors = fromBig5(server.homeFile(QStringLiteral("tcpsrv.ERR")));
    // Exactly one error record names the GETUSR handler.
    EXPECT_EQ(errors.count(QStringLiteral("(fmTCPSrv_MsgGetUser)")), 1) << errors.toStdString();
}

// The parameter string is also used as the test name.
INSTANTIATE_TEST_SUITE_P(Engines, ServerCommandsDb, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& info) { return std::string(info.param); });

TEST(ServerCommandsMenu, SelectorFourRunsOnTheMenuDatabase) {
    ServerProcess server;
    // menu.db starts as a copy of the shop, so a table created through selector 04 exists only
    // there.
    ASSERT_TRUE(
        QFile::copy(server.home() + QStringLiteral("/shop.db"), server.home() + QStringLiteral("/menu.db")));
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"),
                  QStringLiteral("Provider=SQLite;Data Source=menu.db"));
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    Client c;
    ASSERT_TRUE(c.connectTo(server.port()) && c.login());
    EXPECT_TRUE(c.request(QStringLiteral("QV35SERVER04CREATE TABLE only_menu (a INTEGER)"))
                    .startsWith(QStringLiteral("QV35SERVER00")));
    EXPECT_EQ(c.request(QStringLiteral("QV35SERVER04SELECT a FROM only_menu")),
              QStringLiteral("QV35SERVER00-00001"));
    // The same table does not exist in the main database, so selector 00 fails.
    EXPECT_TRUE(c.request(QStringLiteral("QV35SERVER00SELECT a FROM only_menu"))
                    .startsWith(QStringLiteral("QV35SERVER07")));
}

// A menu statement that waits for its database holds only its own
// terminal; it is answered once the database lets it go.
TEST(ServerCommandsMenu, AMenuStatementThatWaitsHoldsOnlyItsOwnTerminal) {
    ServerProcess server;
    const QString menuFile = server.home() + QStringLiteral("/menu.db");
    ASSERT_TRUE(QFile::copy(server.home() + QStringLiteral("/shop.db"), menuFile));
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"),
                  QStringLiteral("Provider=SQLite;Data Source=menu.db"));
    // A 30-second limit keeps the waiting update from timing out while the holder keeps its
    // transaction open.
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("SqlTimeoutSeconds"), QStringLiteral("30"));
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    Client c, other;
    ASSERT_TRUE(c.connectTo(server.port()) && c.login());
    ASSERT_TRUE(other.connectTo(server.port()) && other.login());

    DbConnection holder;
    OpError error;
    ASSERT_TRUE(holder.open(QStringLiteral("Provider=SQLite;Data Source=") + menuFile, &error))
        << error.description.toStdString();
    ASSERT_TRUE(holder.beginTrans(&error)) << error.description.toStdString();
    // The holder's open write transaction keeps the menu file locked, so the terminal's update has
    // to wait.
    ASSERT_TRUE(
        holder.execute(QStringLiteral("UPDATE xxPARAM SET ParamName = 'h' WHERE ParamID = 'StoreID'")).ok());

    c.send(QStringLiteral("QV35SERVER04UPDATE xxPARAM SET ParamName = 'w' WHERE ParamID = 'StoreID'"));
    for (int i = 0; i < 3; ++i) {
        const QString echo = other.request(QStringLiteral("QV35ECHOSV00"), 5000);
        EXPECT_TRUE(echo.startsWith(QStringLiteral("QV35ECHOSV00"))) << i << ": " << echo.toStdString();
    }
    EXPECT_FALSE(c.socket().waitForReadyRead(0));
    ASSERT_TRUE(holder.rollbackTrans());
    // Once the lock goes, the update runs and reports one row.
    EXPECT_EQ(fromBig5(c.readReply(20000)), QStringLiteral("QV35SERVER00000001") + QChar(3));
    DbResult stored =
        holder.execute(QStringLiteral("SELECT ParamName FROM xxPARAM WHERE ParamID = 'StoreID'"));
    ASSERT_TRUE(stored.ok() && stored.next());
    // The holder reads "w", so the waiting update took effect after the rollback.
    EXPECT_EQ(stored.text(0), QStringLiteral("w"));
}

TEST(ServerCommandsMenu, WithoutMenuDatabaseItsCommandsFail) {
    ServerProcess server;
    // The menu database file does not exist, so every command that needs it fails.
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"),
                  QStringLiteral("Provider=SQLite;Data Source=nowhere.db"));
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    Client c;
    ASSERT_TRUE(c.connectTo(server.port()) && c.login());
    EXPECT_TRUE(
        c.request(QStringLiteral("QV35SERVER04SELECT 1")).startsWith(QStringLiteral("QV35SERVER07000000")));
    // GETUSR fails too because it reads the menu database, while selector 00 on the main database
    // still works.
    EXPECT_TRUE(c.request(QStringLiteral("QV35GETUSR00")).startsWith(QStringLiteral("QV35GETUSR33000000")));
    EXPECT_EQ(c.request(QStringLiteral("QV35SERVER00SELECT 1")), QStringLiteral("QV35SERVER00-00001"));
}

} // namespace
