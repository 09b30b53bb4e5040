/*
 * Tests the intake journal, a SQLite file that keeps each incoming request before it is stored,
 * the writer that drives the journal from its own thread, and the ORDERINTAKE table of the shop
 * database. append gives each request an id made of the journal id and a counter; mark then moves
 * a request to stored, failed or held. received, unstored, since, find and heldCount read the rows
 * back, and purgeBefore drops settled old rows. The writer takes batches and marks through calls
 * and answers with the appended, failed and failuresKept signals, which the tests wait for with
 * QSignalSpy. The last block checks that an intake id is recorded at most once per server.
 */
#include "orders/IntakeJournal.h"
#include "orders/IntakeWriter.h"
#include "orders/OrderIntakeTable.h"
#include "support/ShopDbTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tcpsrv::test {
namespace {

// Every request here comes from the same address, slot 3 and command ORDERB; only the data and the
// received time vary.
IntakeRequest request(const QString& data, const QDateTime& received = QDateTime::currentDateTime()) {
    return IntakeRequest{received, QStringLiteral("10.0.0.7"), 3, QStringLiteral("ORDERB"), data};
}

class IntakeJournalTest : public ::testing::Test {
protected:
    // Each test gets its own temporary directory, so the journal file starts out absent.
    QString path() const { return dir_.filePath(QStringLiteral("intake.db")); }
    QTemporaryDir dir_;
};

TEST_F(IntakeJournalTest, IdsNeverRepeatAlsoAcrossANewFile) {
    QStringList first;
    QString firstJournal;
    {
        IntakeJournal journal(path());
        ASSERT_TRUE(journal.open());
        firstJournal = journal.journalId();
        const Expected<QStringList> ids =
            journal.append({request(QStringLiteral("a")), request(QStringLiteral("b"))});
        ASSERT_TRUE(ids);
        first = *ids;
    }
    ASSERT_EQ(first.size(), 2);
    EXPECT_NE(first[0], first[1]);
    // Ids carry the journal id followed by a hyphen as their prefix.
    EXPECT_TRUE(first[0].startsWith(firstJournal + u'-'));
    {
        // The same file goes on counting under the same journal id.
        IntakeJournal journal(path());
        ASSERT_TRUE(journal.open());
        EXPECT_EQ(journal.journalId(), firstJournal);
        const Expected<QStringList> ids = journal.append({request(QStringLiteral("c"))});
        ASSERT_TRUE(ids);
        EXPECT_FALSE(first.contains(ids->first()));
        ASSERT_TRUE(journal.mark({{first[0], IntakeState::Stored, QString()}}));
    }
    // A journal made anew (lost, deleted) starts its numbers again, under an id of its own.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path() + suffix);
    IntakeJournal fresh(path());
    ASSERT_TRUE(fresh.open());
    EXPECT_NE(fresh.journalId(), firstJournal);
    const Expected<QStringList> ids =
        fresh.append({request(QStringLiteral("d")), request(QStringLiteral("e"))});
    ASSERT_TRUE(ids);
    for (const QString& id : *ids)
        EXPECT_FALSE(first.contains(id)) << id.toStdString();
    // A mark for a row of the old file touches nothing here.
    ASSERT_TRUE(fresh.mark({{first[0], IntakeState::Failed, QStringLiteral("x")}}));
    const Expected<QList<IntakeRow>> waiting = fresh.received();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->size(), 2);
}

TEST_F(IntakeJournalTest, KeepsEachRequestWholeAndListsWhatIsNotStored) {
    IntakeJournal journal(path());
    ASSERT_TRUE(journal.open());
    const QString data = QStringLiteral("3\t5\tA05\t2\t100\tU1\tP1;A05\t1\t牛肉麵;");
    // Nine days back, which puts rows d and e outside the one-day window used by since below.
    const QDateTime old = QDateTime::currentDateTime().addDays(-9);
    const Expected<QStringList> ids =
        journal.append({request(data), request(QStringLiteral("b")), request(QStringLiteral("c")),
                        request(QStringLiteral("d"), old), request(QStringLiteral("e"), old)});
    ASSERT_TRUE(ids);
    // After these marks, a is received, b stored, c failed, d received and e held.
    ASSERT_TRUE(journal.mark({{(*ids)[1], IntakeState::Stored, QString()},
                              {(*ids)[2], IntakeState::Failed, QStringLiteral("no such table")},
                              {(*ids)[4], IntakeState::Held, QStringLiteral("too old")}}));

    const Expected<QList<IntakeRow>> unstored = journal.unstored();
    ASSERT_TRUE(unstored);
    QStringList seen;
    for (const IntakeRow& row : *unstored)
        seen << row.id + u':' + row.state + u':' + row.error;
    // unstored returns every row that is not stored, in append order, as id:state:error; received
    // rows have empty error text.
    EXPECT_EQ(seen, (QStringList{(*ids)[0] + QStringLiteral(":received:"),
                                 (*ids)[2] + QStringLiteral(":failed:no such table"),
                                 (*ids)[3] + QStringLiteral(":received:"),
                                 (*ids)[4] + QStringLiteral(":held:too old")}));
    EXPECT_EQ(journal.heldCount().value_or(-1), 1);
    const Expected<std::optional<IntakeRow>> found = journal.find((*ids)[4]);
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ((*found)->request.data, QStringLiteral("e"));
    // find matches whole ids only: an id from another journal, an id with an extra digit and an
    // empty string each give an empty optional rather than an error.
    for (const QString& unknown : {QStringLiteral("x-4"), (*ids)[4] + QStringLiteral("0"), QString()}) {
        const Expected<std::optional<IntakeRow>> none = journal.find(unknown);
        ASSERT_TRUE(none);
        EXPECT_FALSE(none->has_value()) << unknown.toStdString();
    }
    const IntakeRow& first = unstored->first();
    EXPECT_EQ(first.request.data, data);
    EXPECT_EQ(first.request.address, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(first.request.slot, 3);
    EXPECT_EQ(first.request.command, QStringLiteral("ORDERB"));

    const Expected<QList<IntakeRow>> received = journal.received();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->size(), 2);
    // since filters by received time: only a, b and c fall within the last day, giving 3.
    const Expected<QList<IntakeRow>> recent = journal.since(QDateTime::currentDateTime().addDays(-1));
    ASSERT_TRUE(recent);
    EXPECT_EQ(recent->size(), 3);

    // Old rows go, except one still waiting to be settled and one held for the operator.
    ASSERT_TRUE(journal.mark({{(*ids)[0], IntakeState::Stored, QString()}}));
    // The cutoff a minute ahead covers every row; once a is stored, a, b and the failed c are
    // purged (3), while the received d and the held e stay.
    const Expected<int> purged = journal.purgeBefore(QDateTime::currentDateTime().addSecs(60));
    ASSERT_TRUE(purged);
    EXPECT_EQ(*purged, 3);
    const Expected<QList<IntakeRow>> left = journal.since(old.addDays(-1));
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 2);
    EXPECT_EQ(left->first().id, (*ids)[3]);
    EXPECT_EQ(left->last().id, (*ids)[4]);
}

TEST_F(IntakeJournalTest, WritesAheadAndRefusesWhatItCannotOpen) {
    {
        IntakeJournal journal(path());
        ASSERT_TRUE(journal.open());
    }
    {
        // A separate Qt SQLite connection reads the journal mode; it goes out of scope before
        // removeDatabase drops its name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(path());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("wal"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    {
        // Marks of stored requests may go without a flush of their own;
        // every request after them is flushed again.
        IntakeJournal journal(path());
        ASSERT_TRUE(journal.open());
        // The flag is checked after opening and again after a stored mark and a failed mark.
        EXPECT_TRUE(journal.flushesEveryCommit());
        const Expected<QStringList> ids =
            journal.append({request(QStringLiteral("a")), request(QStringLiteral("b"))});
        ASSERT_TRUE(ids);
        ASSERT_TRUE(journal.mark({{ids->at(0), IntakeState::Stored, QString()}}));
        EXPECT_TRUE(journal.flushesEveryCommit());
        ASSERT_TRUE(journal.mark({{ids->at(1), IntakeState::Failed, QStringLiteral("no")}}));
        EXPECT_TRUE(journal.flushesEveryCommit());
    }

    // Nothing to look at is an error, not a new empty file.
    IntakeJournal missing(dir_.filePath(QStringLiteral("none.db")));
    // open(true) only opens an existing file: a missing one fails, and no file is created.
    EXPECT_FALSE(missing.open(true));
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("none.db"))));
    // A path that cannot be a file.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder.db")));
    IntakeJournal folder(dir_.filePath(QStringLiteral("folder.db")));
    // A directory at the path makes open fail, and an append to the unopened journal fails as
    // well.
    EXPECT_FALSE(folder.open());
    EXPECT_FALSE(folder.append({request(QStringLiteral("a"))}));
}

// The writer's thread keeps a batch in one go and answers with its ids; a
// journal it cannot open answers every batch with the failure.
TEST_F(IntakeJournalTest, WriterAnswersEachBatchOnTheOwnersThread) {
    IntakeWriter writer(path(), 7);
    QSignalSpy appended(&writer, &IntakeWriter::appended);
    writer.start();
    // Each batch carries the caller's number (1, 2), which comes back as the first argument of
    // appended so that answers can be matched to batches.
    writer.append(1, {request(QStringLiteral("a")), request(QStringLiteral("b"))});
    writer.append(2, {request(QStringLiteral("c"))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return appended.size() == 2; }, 10000));
    EXPECT_EQ(appended[0][0].toULongLong(), 1u);
    EXPECT_EQ(appended[0][1].toStringList().size(), 2);
    EXPECT_EQ(appended[1][1].toStringList().size(), 1);
    // The third argument of appended is the error text, which is empty on success.
    EXPECT_TRUE(appended[1][2].toString().isEmpty());
    writer.mark({{appended[0][1].toStringList()[0], IntakeState::Stored, QString()}});
    // Waits until the mark is on disk before another connection reads it; of a, b and c, only b
    // and c are still received.
    writer.waitForWrites();
    IntakeJournal look(path());
    ASSERT_TRUE(look.open(true));
    const Expected<QList<IntakeRow>> waiting = look.received();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->size(), 2);

    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder.db")));
    IntakeWriter broken(dir_.filePath(QStringLiteral("folder.db")), 7);
    QSignalSpy failed(&broken, &IntakeWriter::failed);
    QSignalSpy refused(&broken, &IntakeWriter::appended);
    broken.start();
    // The writer on a directory still answers the batch through appended, with no ids and an error
    // text, and emits failed once.
    broken.append(7, {request(QStringLiteral("a"))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.size() == 1; }, 10000));
    EXPECT_TRUE(refused[0][1].toStringList().isEmpty());
    EXPECT_FALSE(refused[0][2].toString().isEmpty());
    EXPECT_EQ(failed.size(), 1);
}

// Outcomes of stored requests ride along with the next batch, in its
// transaction; those still waiting are written when the writer goes.
TEST_F(IntakeJournalTest, StoredOutcomesGoWithTheNextBatchOrWhenTheWriterGoes) {
    // Opens a new connection each time it is called, so it sees only what the writer has
    // committed.
    const auto receivedData = [&] {
        IntakeJournal look(path());
        EXPECT_TRUE(look.open(true));
        const Expected<QList<IntakeRow>> rows = look.received();
        EXPECT_TRUE(rows);
        QStringList data;
        for (const IntakeRow& row : rows.value_or(QList<IntakeRow>()))
            data << row.request.data;
        return data;
    };
    QStringList first;
    {
        IntakeWriter writer(path(), 7);
        QSignalSpy appended(&writer, &IntakeWriter::appended);
        writer.start();
        writer.append(1, {request(QStringLiteral("a")), request(QStringLiteral("b"))});
        ASSERT_TRUE(QTest::qWaitFor([&] { return appended.size() == 1; }, 10000));
        first = appended[0][1].toStringList();
        ASSERT_EQ(first.size(), 2);
        writer.mark({{first[0], IntakeState::Stored, QString()}});
        writer.append(2, {request(QStringLiteral("c"))});
        ASSERT_TRUE(QTest::qWaitFor([&] { return appended.size() == 2; }, 10000));
        // The mark for a went out with batch 2, so only b and c are still received.
        EXPECT_EQ(receivedData(), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
        writer.mark({{first[1], IntakeState::Stored, QString()}});
    }
    // Leaving the scope destroyed the writer, which wrote the waiting mark for b.
    EXPECT_EQ(receivedData(), QStringList{QStringLiteral("c")});
}

// A failed outcome is what keeps a request from being stored at the next
// start: one the journal cannot take is kept and tried again, and the owner
// hears when it is on disk.
TEST_F(IntakeJournalTest, AFailedOutcomeTheJournalCannotTakeIsWrittenOnceItCan) {
    IntakeWriter writer(path(), 7);
    QSignalSpy appended(&writer, &IntakeWriter::appended);
    QSignalSpy kept(&writer, &IntakeWriter::failuresKept);
    writer.start();
    writer.append(1, {request(QStringLiteral("a"))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return appended.size() == 1; }, 10000));
    const QString id = appended[0][1].toStringList().value(0);
    {
        QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
        lock.setDatabaseName(path());
        ASSERT_TRUE(lock.open());
        QSqlQuery q(lock);
        // An exclusive transaction on another connection locks the file, so the writer cannot
        // write the mark.
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        writer.mark({{id, IntakeState::Failed, QStringLiteral("locked")}});
        // While the lock holds, failuresKept reports the kept id with an error text; the 20-second
        // wait leaves time for the writer to try again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return kept.size() == 1; }, 20000));
        EXPECT_EQ(kept[0][0].toStringList(), QStringList{id});
        EXPECT_FALSE(kept[0][1].toString().isEmpty());
        ASSERT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lock"));
    // After the rollback a retry succeeds, and a second failuresKept arrives with empty error
    // text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return kept.size() == 2; }, 20000));
    EXPECT_EQ(kept[1][0].toStringList(), QStringList{id});
    EXPECT_TRUE(kept[1][1].toString().isEmpty());
    IntakeJournal look(path());
    ASSERT_TRUE(look.open(true));
    const Expected<QList<IntakeRow>> rows = look.unstored();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->first().state, IntakeState::Failed);
}

// The service opens its journal before any shop database: that first file
// still leaves SQLite without its allocation statistics, whose one
// process-wide lock every thread's allocations would otherwise queue on.
TEST_F(IntakeJournalTest, OpenedFirstItLeavesSqliteWithoutAllocationStatistics) {
    IntakeJournal journal(path());
    ASSERT_TRUE(journal.open());
    ASSERT_TRUE(journal.append({request(QStringLiteral("a"))}));
    // A reading of 0 after an open and a write shows that SQLite keeps no memory statistics.
    EXPECT_EQ(sqlite3_memory_used(), 0);
}

} // namespace
} // namespace tcpsrv::test

namespace tcpsrv::test {
namespace {

using OrderIntakeTableTest = ShopDbTest;

// A shop database made before the table existed gets it; a request is held
// once per server, and a second record of it fails (the order's transaction
// with it).
TEST_P(OrderIntakeTableTest, ARequestIsHeldOncePerServer) {
    // Dropping the table first stands for a database made before the table existed.
    run(QStringLiteral("DROP TABLE ORDERINTAKE"));
    ASSERT_TRUE(ensureOrderIntakeTable(mainConnection()));
    ASSERT_TRUE(ensureOrderIntakeTable(mainConnection())); // already there: nothing to do
    DbConnection& db = mainConnection();
    const QString id = QStringLiteral("0123abcd-7");
    // Each value_or default is the opposite of the expected value, so an error result fails the
    // check.
    EXPECT_EQ(orderIntakeRecorded(db, id, QStringLiteral("till-1")).value_or(true), false);
    ASSERT_TRUE(recordOrderIntake(db, id, QStringLiteral("till-1"), QStringLiteral("ORDERB"),
                                  QStringLiteral("A05-1")));
    EXPECT_EQ(orderIntakeRecorded(db, id, QStringLiteral("till-1")).value_or(false), true);
    EXPECT_EQ(orderIntakeRecorded(db, id, QStringLiteral("till-2")).value_or(true), false);
    // The same id from the same server is refused; the same id from another server is accepted,
    // which leaves 2 rows.
    EXPECT_FALSE(recordOrderIntake(db, id, QStringLiteral("till-1"), QStringLiteral("ORDERB"),
                                   QStringLiteral("A05-1")));
    ASSERT_TRUE(recordOrderIntake(db, id, QStringLiteral("till-2"), QStringLiteral("RTNODR"),
                                  QStringLiteral("A05-1")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ORDERINTAKE WHERE IntakeId = '0123abcd-7'")),
              QStringLiteral("2"));
}

INSTANTIATE_TEST_SUITE_P(Engines, OrderIntakeTableTest, allDbEngines(), engineName);

} // namespace
} // namespace tcpsrv::test
