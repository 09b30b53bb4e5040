#include "printing/spool/PrintRetryPolicy.h"
#include "base/Clock.h"
#include "db/PrintJobTable.h"

#include <gtest/gtest.h>

using namespace tcpsrv;

namespace {

const QString kLpt2 = QStringLiteral("LPT2");

// The policy on the test clock, which only moves when a test moves it.
class PrintRetryPolicyTest : public ::testing::Test {
protected:
    void SetUp() override {
        setClockForTesting([this] { return now; });
        policy.start();
    }
    void TearDown() override { setClockForTesting({}); }

    PrintJob job(qint64 id, const QDateTime& queued) {
        PrintJob j;
        j.id = id;
        j.printer = kLpt2;
        j.queued = queued;
        return j;
    }
    void advanceMs(qint64 ms) { now = now.addMSecs(ms); }
    // One failed attempt of the head, now, and the job kept for another.
    void failNow(qint64 headId) {
        ASSERT_TRUE(policy.mayTry(kLpt2, headId));
        policy.attemptStarted(kLpt2);
        policy.failed(kLpt2, QStringLiteral("refused"));
        policy.retryLater(kLpt2, now);
    }
    // Whether the head is held back exactly that long from now: not due a
    // millisecond before the end, due at it.
    bool heldFor(qint64 headId, qint64 ms) {
        const QDateTime start = now;
        now = start.addMSecs(ms - 1);
        const bool early = policy.mayTry(kLpt2, headId);
        now = start.addMSecs(ms);
        const bool due = policy.mayTry(kLpt2, headId);
        now = start;
        return !early && due;
    }

    const QDateTime started{QDate(2024, 1, 5), QTime(12, 0, 0)};
    QDateTime now = started;
    PrintRetryPolicy policy{{30, 20, 1000, 30000}, currentDateTime};
};

TEST_F(PrintRetryPolicyTest, PauseDoublesUpToTheLongestAndANewHeadStartsAfresh) {
    ASSERT_TRUE(policy.mayTry(kLpt2, 7)); // a new head goes at once
    for (const qint64 pause : {1000, 2000, 4000, 8000, 16000, 30000, 30000}) {
        failNow(7);
        EXPECT_TRUE(heldFor(7, pause)) << pause;
        advanceMs(pause);
    }

    // Held back, the printer's next look is at the end of the pause; with
    // the attempt under way, nothing holds it.
    failNow(7);
    EXPECT_EQ(policy.msUntilDue(60000), 30000);
    EXPECT_EQ(policy.msUntilDue(500), 500);
    advanceMs(29995);
    EXPECT_EQ(policy.msUntilDue(60000), 10);
    advanceMs(5);
    ASSERT_TRUE(policy.mayTry(kLpt2, 7));
    policy.attemptStarted(kLpt2);
    EXPECT_EQ(policy.msUntilDue(60000), 60000);

    // Another job at the head (the operator moved the first one): at once,
    // and its first failure waits the first pause again.
    policy.failed(kLpt2, QStringLiteral("refused"));
    policy.retryLater(kLpt2, now);
    EXPECT_TRUE(policy.mayTry(kLpt2, 8));
    failNow(8);
    EXPECT_TRUE(heldFor(8, 1000));
}

TEST_F(PrintRetryPolicyTest, RetryTimeCountsFromTheFirstAttemptNotTheWaitInTheQueue) {
    struct Case {
        qint64 queuedMinutes; // relative to the start
        qint64 headMinutes;   // when it came to the head of the queue
        qint64 failedMinutes;
        bool up;
    };
    const Case cases[] = {
        {-120, 0, 29, false}, // queued long before the server started: the full time from the start
        {-120, 0, 30, true},  // the end of it
        {10, 10, 39, false},  // at the head at once: from when it was queued
        {10, 10, 40, true},   // the end of it
        {10, 10, 41, true},   // and after
        {10, 50, 79, false},  // 40 minutes behind a backlog do not count
        {10, 50, 80, true},
    };
    qint64 id = 0;
    for (const Case& c : cases) {
        const PrintJob j = job(++id, started.addSecs(c.queuedMinutes * 60));
        now = started.addSecs(c.headMinutes * 60);
        ASSERT_TRUE(policy.mayTry(kLpt2, j.id));
        EXPECT_EQ(policy.retryTimeIsUp(kLpt2, j, started.addSecs(c.failedMinutes * 60)), c.up)
            << c.queuedMinutes << " " << c.headMinutes << " " << c.failedMinutes;
    }
    PrintRetryPolicy noRetries{{0, 20, 1000, 30000}, currentDateTime};
    noRetries.start();
    ASSERT_TRUE(noRetries.mayTry(kLpt2, 1));
    EXPECT_TRUE(noRetries.retryTimeIsUp(kLpt2, job(1, now), now)); // the first failure is final
}

TEST_F(PrintRetryPolicyTest, OperatorHearsOncePerStreakAndWhenThePrinterIsBack) {
    const PrintJob head = job(3, now);
    // A printer that has not failed is never reported, however old its job.
    advanceMs(60000);
    EXPECT_FALSE(policy.alertDue(kLpt2, head));
    ASSERT_TRUE(policy.mayTry(kLpt2, 3));
    policy.attemptStarted(kLpt2);
    EXPECT_FALSE(policy.delivered(kLpt2).wasFailing);

    // A failing streak: one notice at its first failure, none per retry.
    const PrintJob next = job(4, now);
    ASSERT_TRUE(policy.mayTry(kLpt2, 4));
    EXPECT_TRUE(policy.failed(kLpt2, QStringLiteral("offline")));
    EXPECT_FALSE(policy.failed(kLpt2, QStringLiteral("paper out")));
    EXPECT_EQ(policy.lastError(kLpt2), QStringLiteral("paper out"));
    // The alert waits until the oldest job has waited the alert time, then comes once.
    advanceMs(19999);
    EXPECT_FALSE(policy.alertDue(kLpt2, next));
    advanceMs(1);
    EXPECT_TRUE(policy.alertDue(kLpt2, next));
    EXPECT_FALSE(policy.alertDue(kLpt2, next));
    EXPECT_FALSE(policy.alertDue(QStringLiteral("LPT1"), next)); // per printer

    const PrintRetryPolicy::Recovery back = policy.delivered(kLpt2);
    EXPECT_TRUE(back.wasFailing);
    EXPECT_TRUE(back.wasAlerted);
    EXPECT_TRUE(policy.lastError(kLpt2).isEmpty());

    // The next streak starts over: a first failure again, and an alert again.
    EXPECT_TRUE(policy.failed(kLpt2, QStringLiteral("offline")));
    EXPECT_TRUE(policy.alertDue(kLpt2, next));
    policy.gaveUp(kLpt2); // failing for good does not make it print again
    EXPECT_FALSE(policy.failed(kLpt2, QStringLiteral("offline")));
    const PrintRetryPolicy::Recovery later = policy.delivered(kLpt2);
    EXPECT_TRUE(later.wasFailing && later.wasAlerted);
}

} // namespace
