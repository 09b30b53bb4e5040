/*
 * Runs tests, once per engine, that take the shop database away under open connections and bring
 * it back, then check how the connections recover. SetUp skips the server engines when the test
 * server cannot be controlled, and it subscribes to LogHub so that every DB-kind activity message
 * lands in notices_. The tests count the lost and back notices by prefix and check how many error
 * records name ConnectADO. failuresUntilOk retries a statement until the link is usable again, and
 * TearDown drops the subscription.
 */
#include "db/DbConnection.h"
#include "db/LinkStates.h"
#include "logs/LogHub.h"
#include "support/ShopDbTest.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cstdio>

namespace tcpsrv::test {
namespace {

// The shop database goes away under open connections and comes back: a
// PostgreSQL server restarted or stopped for a while, an SQLite file
// replaced or taken away.
class LinkRecoveryTest : public ShopDbTest {
protected:
    void SetUp() override {
        ShopDbTest::SetUp();
        // Returns early when the base setup skipped the test or failed, so nothing is subscribed
        // for a test that will not run.
        if (IsSkipped() || HasFatalFailure()) return;
        if (GetParam() != DbEngine::SQLite && !PostgresControl::available())
            GTEST_SKIP() << "TCPSRV_TEST_PG_CTL is not set: the test server cannot be restarted";
        watch_ = QObject::connect(&LogHub::instance(), &LogHub::activityAdded,
                                  [this](const QDateTime&, const QString& kind, const QString& message) {
                                      // Only DB-kind messages are kept. The lambda captures this,
                                      // so the connection must be dropped in TearDown before the
                                      // fixture goes away.
                                      if (kind == u"DB") notices_ << message;
                                  });
    }
    void TearDown() override {
        QObject::disconnect(watch_);
        ShopDbTest::TearDown();
    }

    // The control run must give back empty text; any other text is reported as the failure.
    void pgCtl(const QString& arguments) { ASSERT_EQ(postgres_.run(arguments), QString()); }

    // Runs the statement until it succeeds; the failures met on the way, -1
    // when it never did.
    static int failuresUntilOk(DbConnection& db, const QString& sql) {
        // qWaitFor calls the lambda repeatedly and handles events between tries, for up to 20
        // seconds. For example, two failed tries followed by a success return 2, and no success in
        // time returns -1.
        int failures = 0;
        const bool ok = QTest::qWaitFor(
            [&] {
                if (db.execute(sql).ok()) return true;
                ++failures;
                return false;
            },
            20000);
        return ok ? failures : -1;
    }

    // Counts the collected notices that begin with the given text, so a notice with detail after
    // the prefix still matches.
    int notices(const QString& start) const {
        return static_cast<int>(std::count_if(notices_.begin(), notices_.end(),
                                              [&](const QString& n) { return n.startsWith(start); }));
    }

    // The DB activity messages, in arrival order, filled by the subscription made in SetUp.
    QStringList notices_;
    // Kept so TearDown can disconnect the lambda that captures this fixture.
    QMetaObject::Connection watch_;
    // Runs the server control commands passed to pgCtl.
    PostgresControl postgres_;
};

// The prefixes that are counted: each connection caught by an outage is expected to give one lost
// notice and one back notice.
const QString kLost = QStringLiteral("database link lost");
const QString kBack = QStringLiteral("database link back");

TEST_P(LinkRecoveryTest, ARestartedServerIsReconnectedWithTheSessionAsItWas) {
    if (GetParam() == DbEngine::SQLite) GTEST_SKIP() << "a file has no server to restart";
    DbConnection& db = mainConnection();
    // A second connection, opened read-only, so the test can check that its access mode survives
    // the reconnect and that it gives its own notices.
    DbConnection reader;
    OpError error;
    ASSERT_TRUE(reader.open(connectionString(), &error, DbConnection::Access::ReadOnly))
        << error.description.toStdString();
    // The statement timeout must be non-zero before the restart. Finding the same value afterwards
    // then shows the setting was applied again to the new session, not left at the server's
    // default of 0.
    const QString timeout = scalar(QStringLiteral("SHOW statement_timeout"));
    ASSERT_NE(timeout, QStringLiteral("0"));
    run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('A', '1')"));

    pgCtl(QStringLiteral("restart -m fast"));
    // The native driver reads the server's farewell on the idle socket and
    // reconnects before the statement; through ODBC that statement is the
    // one that finds the link closed.
    const int allowed = GetParam() == DbEngine::PostgreSQL ? 0 : 1;
    EXPECT_LE(failuresUntilOk(db, QStringLiteral("SELECT COUNT(*) FROM xxPARAM")), allowed);
    EXPECT_LE(failuresUntilOk(reader, QStringLiteral("SELECT COUNT(*) FROM xxPARAM")), allowed);

    EXPECT_EQ(scalar(QStringLiteral("SHOW statement_timeout")), timeout);
    EXPECT_FALSE(
        reader.execute(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('B', '2')")).ok())
        << "the reopened reader is read-only still";
    // The single row inserted before the restart is still the only one, because the reader's
    // insert was refused.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM xxPARAM")), QStringLiteral("1"));
    // Both connections reconnect, so each notice appears twice and two ConnectADO error records
    // are written.
    EXPECT_EQ(notices(kLost), 2) << notices_.join(u'\n').toStdString();
    EXPECT_EQ(notices(kBack), 2) << notices_.join(u'\n').toStdString();
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("ConnectADO")), 2);
}

TEST_P(LinkRecoveryTest, WhileTheServerIsDownEveryRequestFailsAndTheLinkIsToldOnce) {
    if (GetParam() == DbEngine::SQLite) GTEST_SKIP() << "a file has no server to stop";
    DbConnection& db = mainConnection();
    pgCtl(QStringLiteral("stop -m fast"));
    // Four rounds of failing statements and refused transactions still yield only one lost notice
    // and one ConnectADO record, as checked below.
    for (int i = 0; i < 4; ++i) {
        const DbResult r = db.execute(QStringLiteral("SELECT COUNT(*) FROM xxPARAM"));
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.error().description.isEmpty());
        EXPECT_FALSE(db.beginTrans());
        EXPECT_FALSE(db.inTransaction());
    }
    EXPECT_EQ(notices(kLost), 1) << notices_.join(u'\n').toStdString();
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("ConnectADO")), 1);

    pgCtl(QStringLiteral("start"));
    // Any number of failed tries is allowed while the server comes back up; only -1, meaning no
    // success within 20 seconds, fails the check.
    EXPECT_GE(failuresUntilOk(db, QStringLiteral("SELECT COUNT(*) FROM xxPARAM")), 0);
    // A transaction opened after recovery must commit, and that recovery must add one back notice
    // to pair with the single lost notice.
    ASSERT_TRUE(db.beginTrans());
    run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('A', '1')"));
    EXPECT_TRUE(db.commitTrans());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM xxPARAM")), QStringLiteral("1"));
    EXPECT_EQ(notices(kLost), 1);
    EXPECT_EQ(notices(kBack), 1) << notices_.join(u'\n').toStdString();
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("ConnectADO")), 1);
}

TEST_P(LinkRecoveryTest, AReplacedSqliteFileIsOpenedAfreshWithItsSettings) {
    if (GetParam() != DbEngine::SQLite) GTEST_SKIP() << "only a file can be replaced";
    DbConnection& db = mainConnection();
    const QString file = path(QStringLiteral("shop.db"));
    const QString copy = path(QStringLiteral("copy.db"));
    // The connection is closed first so the unsynced-commit and page-cache settings are already in
    // place when it opens. The test can then check whether they are applied again after the file
    // is swapped.
    db.close();
    db.setUnsyncedCommits(true);
    db.setPageCacheKiB(kSmallPageCacheKiB);
    const auto states = std::make_shared<LinkStates>();
    // Registers this link in states under the role "till" before opening, so the open records it
    // as up.
    db.noteLinkIn(states, QStringLiteral("till"));
    ASSERT_TRUE(db.open(connectionString()));
    ASSERT_EQ(states->links().size(), 1);
    EXPECT_TRUE(states->links().first().up);
    // In SQLite, synchronous 1 is NORMAL and a negative cache_size gives the cache size in KiB;
    // these are the values the two settings must produce.
    ASSERT_EQ(scalar(QStringLiteral("PRAGMA synchronous")), QStringLiteral("1"));
    ASSERT_EQ(scalar(QStringLiteral("PRAGMA cache_size")), QStringLiteral("-512"));
    // VACUUM INTO makes a copy that does not hold the row inserted next. Reading 0 rows after the
    // swap therefore proves the replacement file is the one being read.
    run(QStringLiteral("VACUUM INTO '%1'").arg(copy));
    run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('AFTER', '1')"));

    // A backup put in place of the file: the next statement reads the backup.
    ASSERT_EQ(std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(file).constData()), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM xxPARAM")), QStringLiteral("0"));
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA synchronous")), QStringLiteral("1"));
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA cache_size")), QStringLiteral("-512"));
    // left() still answering after the reopen shows the new handle gets the same function support
    // as the first one.
    EXPECT_EQ(scalar(QStringLiteral("SELECT left('abc', 1)")), QStringLiteral("a"));
    EXPECT_EQ(notices(kLost), 1) << notices_.join(u'\n').toStdString();
    EXPECT_EQ(notices(kBack), 1);

    // Taken away (a share unmounted): statements fail and no empty file is
    // made in its place; once it is back, it is used again.
    ASSERT_TRUE(QFile::rename(file, copy));
    EXPECT_FALSE(db.execute(QStringLiteral("SELECT COUNT(*) FROM xxPARAM")).ok());
    EXPECT_FALSE(QFileInfo::exists(file));
    // Whoever watches the link learns it without a statement of its own:
    // lost, since when and why, the first failure kept while it stays lost.
    const LinkStates::Link lost = states->links().value(0);
    EXPECT_EQ(lost.role, QStringLiteral("till"));
    EXPECT_FALSE(lost.up);
    EXPECT_FALSE(states->allUp());
    EXPECT_TRUE(lost.since.isValid());
    EXPECT_TRUE(lost.error.contains(QStringLiteral("shop.db"))) << lost.error.toStdString();
    // A second failure during the same outage must leave since and error unchanged, so the first
    // failure is the one kept.
    EXPECT_FALSE(db.execute(QStringLiteral("SELECT COUNT(*) FROM xxPARAM")).ok());
    EXPECT_EQ(states->links().value(0).since, lost.since);
    EXPECT_EQ(states->links().value(0).error, lost.error);
    ASSERT_TRUE(QFile::rename(copy, file));
    // The insert is retried until the restored file is in use. Because the copy had no rows, the
    // count of 1 that follows shows the insert landed in it.
    EXPECT_GE(
        failuresUntilOk(db, QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('BACK', '1')")),
        0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM xxPARAM")), QStringLiteral("1"));
    EXPECT_TRUE(states->allUp());
    EXPECT_TRUE(states->links().value(0).error.isEmpty());
    // On recovery, since is set again, to a time no earlier than the loss.
    EXPECT_GE(states->links().value(0).since, lost.since);
    // This test has two outages, the swap and the removal, so each notice appears twice.
    EXPECT_EQ(notices(kLost), 2);
    EXPECT_EQ(notices(kBack), 2);
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("ConnectADO")), 2);
}

// Every test runs once per engine from allDbEngines, named by engineName; each test skips the
// engines its case does not apply to.
INSTANTIATE_TEST_SUITE_P(Engines, LinkRecoveryTest, allDbEngines(), engineName);

} // namespace
} // namespace tcpsrv::test
