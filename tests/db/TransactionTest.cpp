/*
 * Tests the Transaction guard on each database engine the suite is instantiated with. A guard that
 * begins on an idle connection owns the transaction: commit() keeps its work, and leaving scope
 * uncommitted undoes it. A guard built while one is open joins it and leaves the outcome to the
 * outer guard. SetUp creates a fresh tx_probe table for each test, and ids() reads it back to show
 * what stayed. Other tests cover a commit the database refuses, a transaction SQLite ended by
 * itself, and a guard on a closed connection.
 */
#include "db/Transaction.h"
#include "base/ProcessSettings.h"
#include "support/ShopDbTest.h"

namespace tcpsrv::test {
namespace {

// The guard on every engine: what it keeps, what it undoes, and what it
// leaves to the guard it joined.
class TransactionTest : public ShopDbTest {
protected:
    void SetUp() override {
        ShopDbTest::SetUp();
        // If the base fixture skipped this engine or failed fatally, no SQL is run here, and gtest
        // does not run the test body.
        if (IsSkipped() || HasFatalFailure()) return;
        run(QStringLiteral("CREATE TABLE tx_probe (id INTEGER)"));
    }
    void insert(int id) { run(QStringLiteral("INSERT INTO tx_probe (id) VALUES (%1)").arg(id)); }
    // Ids are in ascending order, joined by commas: rows 2 and 1 give "1,2", and an empty table
    // gives an empty string. The ok() check comes after the loop, so a failed query fails the test
    // instead of reading as an empty table.
    QString ids() {
        QStringList found;
        DbResult r = mainConnection().execute(QStringLiteral("SELECT id FROM tx_probe ORDER BY id"));
        while (r.next())
            found << r.text(0);
        EXPECT_TRUE(r.ok()) << r.error().description.toStdString();
        return found.join(u',');
    }
};

TEST_P(TransactionTest, KeepsWhatItCommitsAndUndoesWhatItDoesNot) {
    {
        // The connection is idle, so this guard begins the transaction itself instead of joining
        // one.
        Transaction kept(mainConnection());
        ASSERT_TRUE(kept.began()) << kept.error().description.toStdString();
        EXPECT_FALSE(kept.joined());
        EXPECT_TRUE(mainConnection().inTransaction());
        insert(1);
        const Expected<void> committed = kept.commit();
        ASSERT_TRUE(committed) << committed.error().description.toStdString();
        EXPECT_FALSE(mainConnection().inTransaction());
    }
    {
        // No commit here, so the guard's destructor rolls back and row 2 is gone by the check
        // below.
        Transaction left(mainConnection());
        ASSERT_TRUE(left.began());
        insert(2); // the routine returns early: nothing of it stays
    }
    EXPECT_FALSE(mainConnection().inTransaction());
    EXPECT_EQ(ids(), QStringLiteral("1"));
}

TEST_P(TransactionTest, AJoinedGuardLeavesTheDecisionToTheOuterOne) {
    {
        Transaction outer(mainConnection());
        ASSERT_TRUE(outer.began());
        {
            // The connection is already in the outer transaction, so this guard joins it; its
            // commit succeeds but leaves the transaction open.
            Transaction inner(mainConnection());
            EXPECT_TRUE(inner.began());
            EXPECT_TRUE(inner.joined());
            insert(1);
            EXPECT_TRUE(inner.commit()); // commits nothing
            EXPECT_TRUE(mainConnection().inTransaction());
        }
        {
            // A joined guard left uncommitted does not roll back; row 2 stays, as the "1,2" below
            // shows.
            Transaction inner(mainConnection());
            insert(2); // left without a commit: not rolled back by the inner guard
        }
        EXPECT_TRUE(mainConnection().inTransaction());
        EXPECT_EQ(ids(), QStringLiteral("1,2"));
    }
    // The outer guard leaves scope uncommitted, which undoes rows 1 and 2 together.
    EXPECT_EQ(ids(), QString()) << "the outer guard was not committed: both inner parts are undone";

    {
        Transaction outer(mainConnection());
        {
            // Row 3 is kept only because the outer guard commits it below.
            Transaction inner(mainConnection());
            insert(3);
        }
        ASSERT_TRUE(outer.commit());
    }
    EXPECT_EQ(ids(), QStringLiteral("3"));
}

// A commit the database refuses (a deferred constraint checked at COMMIT)
// leaves the work undone and the connection ready for the next transaction.
TEST_P(TransactionTest, AFailedCommitIsRolledBack) {
    // Each engine gets a constraint that passes at INSERT and fails only at COMMIT. On SQLite this
    // is a deferred foreign key to a parent id 5 that never exists. On the server it is a deferred
    // UNIQUE constraint broken by inserting parent 5 twice.
    const bool sqlite = GetParam() == DbEngine::SQLite;
    if (sqlite) {
        run(QStringLiteral("PRAGMA foreign_keys = ON"));
        run(QStringLiteral("CREATE TABLE tx_parent (id INTEGER PRIMARY KEY)"));
        run(QStringLiteral(
            "CREATE TABLE tx_child (parent INTEGER REFERENCES tx_parent (id) DEFERRABLE INITIALLY "
            "DEFERRED)"));
    } else {
        run(QStringLiteral("CREATE TABLE tx_child (parent INTEGER, CONSTRAINT tx_child_once UNIQUE (parent) "
                           "DEFERRABLE INITIALLY DEFERRED)"));
    }
    {
        Transaction refused(mainConnection());
        ASSERT_TRUE(refused.began());
        insert(1);
        run(QStringLiteral("INSERT INTO tx_child (parent) VALUES (5)"));
        if (!sqlite) run(QStringLiteral("INSERT INTO tx_child (parent) VALUES (5)"));
        const Expected<void> committed = refused.commit();
        ASSERT_FALSE(committed);
        EXPECT_FALSE(committed.error().description.isEmpty());
    }
    // After the refused commit, tx_probe and tx_child are both empty and no transaction is left
    // open.
    EXPECT_FALSE(mainConnection().inTransaction());
    EXPECT_EQ(ids(), QString());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tx_child")), QStringLiteral("0"));

    // A new guard must be able to begin on the same connection.
    Transaction next(mainConnection());
    ASSERT_TRUE(next.began()) << next.error().description.toStdString();
    insert(2);
    ASSERT_TRUE(next.commit());
    EXPECT_EQ(ids(), QStringLiteral("2"));
}

// SQLite rolls the whole transaction back when a statement in it is
// stopped at its time limit: what the routine runs after that must not be
// committed statement by statement.
TEST_P(TransactionTest, ATransactionTheDatabaseEndedRunsNothingMoreUntilItsRollback) {
    if (GetParam() != DbEngine::SQLite)
        GTEST_SKIP() << "the server keeps a transaction a statement failed in";
    // A one-second limit, set before the connection below is opened, so the endless query is
    // stopped quickly.
    processSettings().SqlTimeoutSeconds = 1;
    DbConnection db;
    OpError error;
    ASSERT_TRUE(db.open(connectionString(), &error)) << error.description.toStdString();
    {
        Transaction ended(db);
        ASSERT_TRUE(ended.began());
        ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO tx_probe (id) VALUES (1)")).ok());
        // The recursive CTE has no stop condition, so only the time limit ends it.
        const DbResult stopped = db.execute(QStringLiteral(
            "INSERT INTO tx_probe (id) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
            "FROM n) SELECT COUNT(*) FROM n"));
        EXPECT_FALSE(stopped.ok());
        // The connection records that the database ended the transaction, yet still counts itself
        // inside it until the guard rolls back.
        EXPECT_TRUE(db.transactionEnded());
        EXPECT_TRUE(db.inTransaction());
        const DbResult after = db.execute(QStringLiteral("INSERT INTO tx_probe (id) VALUES (2)"));
        // The connection refuses further statements instead of running them outside any
        // transaction.
        EXPECT_FALSE(after.ok());
        EXPECT_TRUE(after.error().description.contains(QStringLiteral("ended the transaction")))
            << after.error().description.toStdString();
        EXPECT_FALSE(ended.commit());
    }
    // The guard's rollback clears both flags, and row 1, inserted before the timeout, is gone as
    // well.
    EXPECT_FALSE(db.inTransaction());
    EXPECT_FALSE(db.transactionEnded());
    EXPECT_EQ(ids(), QString());

    Transaction next(db);
    ASSERT_TRUE(next.began()) << next.error().description.toStdString();
    ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO tx_probe (id) VALUES (3)")).ok());
    ASSERT_TRUE(next.commit());
    EXPECT_EQ(ids(), QStringLiteral("3"));
}

// A plain test with no engine parameter: the connection is never opened, so begin must fail.
TEST(TransactionGuard, ABeginThatFailsIsReportedAndCommitsNothing) {
    DbConnection closed;
    Transaction none(closed);
    EXPECT_FALSE(none.began());
    EXPECT_FALSE(none.error().description.isEmpty());
    const Expected<void> committed = none.commit();
    ASSERT_FALSE(committed);
    // commit() reports the same error that begin gave.
    EXPECT_EQ(committed.error().description, none.error().description);
    EXPECT_FALSE(closed.inTransaction());
}

// Runs each TEST_P once per engine from allDbEngines(), naming each run with engineName.
INSTANTIATE_TEST_SUITE_P(Engines, TransactionTest, allDbEngines(), engineName);

} // namespace
} // namespace tcpsrv::test
