/*
 * Checks, on every database engine, that a PrintJobBatch keeps an order's print jobs in one
 * transaction and calls the queue's wake-up only when the outermost batch commits. The fixture
 * counts wake-ups and reads back the stored OrderPIDs. A batch left without a commit rolls its
 * jobs back and announces nothing, and an inner batch joins the outer one. queueMarkedJob reports
 * when it could not write the job's row.
 */
#include "printing/spool/PrintJobBatch.h"
#include "support/ShopDbTest.h"

#include "db/PrintJobTable.h"
#include "printing/spool/TicketMarks.h"

namespace tcpsrv::test {
namespace {

// The batch is the transaction of an order and its jobs: the spooler hears
// of the jobs once they are committed, never of jobs rolled back.
class PrintJobBatchTest : public ShopDbTest {
protected:
    void SetUp() override {
        ShopDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Counting wake-ups is how these tests see whether the spooler was told about new jobs.
        queue.setWakeUp([this] { ++wakeUps; });
    }
    bool submitJob(const QString& orderPID) {
        PrintJob job;
        job.printer = QStringLiteral("LPT1");
        job.kind = QStringLiteral("Order");
        job.document = QStringLiteral("slip");
        job.orderPID = orderPID;
        const Expected<void> stored = queue.submit(job);
        EXPECT_TRUE(stored) << (stored ? std::string() : stored.error().description.toStdString());
        return bool(stored);
    }
    QString jobOrders() {
        QStringList found;
        // The rows are sorted so the joined list can be compared with a fixed string such as
        // "A01-1,A01-2".
        DbResult r =
            mainConnection().execute(QStringLiteral("SELECT OrderPID FROM PRINTJOB ORDER BY OrderPID"));
        while (r.next())
            found << r.text(0);
        return found.join(u',');
    }

    PrintJobQueue queue{shop.main};
    int wakeUps = 0;
};

TEST_P(PrintJobBatchTest, JobsAreAnnouncedOnlyAfterTheirCommit) {
    {
        PrintJobBatch batch(queue);
        ASSERT_TRUE(batch.began()) << batch.error().description.toStdString();
        ASSERT_TRUE(submitJob(QStringLiteral("A01-1")));
        ASSERT_TRUE(submitJob(QStringLiteral("A01-2")));
        EXPECT_EQ(wakeUps, 0) << "the spooler could not see the jobs yet";
        ASSERT_TRUE(batch.commit());
        // Two jobs and one commit give exactly one wake-up.
        EXPECT_EQ(wakeUps, 1);
    }
    EXPECT_EQ(wakeUps, 1);
    {
        // Leaving the scope without a commit rolls the job back.
        PrintJobBatch dropped(queue);
        ASSERT_TRUE(submitJob(QStringLiteral("A02-1")));
    }
    EXPECT_EQ(wakeUps, 1) << "rolled-back jobs are never announced";
    EXPECT_EQ(jobOrders(), QStringLiteral("A01-1,A01-2"));
}

TEST_P(PrintJobBatchTest, AJoinedBatchWaitsForTheOuterCommit) {
    {
        PrintJobBatch order(queue);
        {
            PrintJobBatch ticket(queue); // a single ticket inside the order
            ASSERT_TRUE(submitJob(QStringLiteral("A01-1")));
            // The inner commit neither announces the job nor keeps it on its own; both wait on the
            // outer batch.
            ASSERT_TRUE(ticket.commit());
        }
        EXPECT_EQ(wakeUps, 0);
        ASSERT_TRUE(order.commit());
    }
    EXPECT_EQ(wakeUps, 1);
    {
        PrintJobBatch order(queue);
        {
            PrintJobBatch ticket(queue);
            ASSERT_TRUE(submitJob(QStringLiteral("A02-1")));
            ASSERT_TRUE(ticket.commit());
        }
    } // the order fails: its ticket goes with it
    EXPECT_EQ(wakeUps, 1);
    EXPECT_EQ(jobOrders(), QStringLiteral("A01-1"));
}

TEST_P(PrintJobBatchTest, AJobRowThatCannotBeWrittenIsKnown) {
    PrintJobBatch batch(queue);
    PrintJob job;
    job.printer = QStringLiteral("LPT1");
    job.kind = PrintJobKind::OrderSlip;
    const QueuedJob stored = queueMarkedJob(queue, job);
    EXPECT_TRUE(stored);
    EXPECT_FALSE(stored.rowLost);
    // With the table gone the next insert fails, and the result reports rowLost as well as
    // failing.
    run(QStringLiteral("DROP TABLE PRINTJOB"));
    const QueuedJob lost = queueMarkedJob(queue, job);
    EXPECT_FALSE(lost);
    EXPECT_TRUE(lost.rowLost);
}

// Each test runs once for every engine that allDbEngines lists, named by engineName.
INSTANTIATE_TEST_SUITE_P(Engines, PrintJobBatchTest, allDbEngines(), engineName);

} // namespace
} // namespace tcpsrv::test
