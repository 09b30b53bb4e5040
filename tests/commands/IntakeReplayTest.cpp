/*
 * Checks replayHoldReason, which returns a non-empty reason when a kept request must wait. A
 * request waits when it is older than the ReplayBounds minute limit or was received before the
 * business date. The age bound is inclusive, and a limit of 0 turns the age check off, leaving
 * only the date check.
 */
#include "commands/IntakeReplay.h"

#include <gtest/gtest.h>

namespace tcpsrv::test {
namespace {

// Which kept requests the start of service stores by itself: young ones of
// the business day; anything older waits for the operator.
TEST(IntakeReplayBounds, HoldsWhatIsTooOldOrFromBeforeTheBusinessDay) {
    // Ten minutes past midnight, so fifteen minutes back already falls on the previous calendar
    // day; this separates the date check from the age check.
    const QDateTime now(QDate(2026, 12, 14), QTime(0, 10));
    struct Case {
        const char* what;
        QDateTime received;
        QDate businessDate;
        int maxMinutes;
        bool held;
    };
    const Case cases[] = {
        {"a minute ago", now.addSecs(-60), now.date(), 30, false},
        {"at the bound", now.addSecs(-30 * 60), QDate(2026, 12, 13), 30, false},
        {"past the bound", now.addSecs(-30 * 60 - 1), QDate(2026, 12, 13), 30, true},
        {"three hours back", now.addSecs(-3 * 3600), QDate(2026, 12, 13), 30, true},
        {"yesterday, though young", now.addSecs(-15 * 60), now.date(), 30, true},
        {"yesterday's business day still open", now.addSecs(-15 * 60), QDate(2026, 12, 13), 30, false},
        {"a wider bound", now.addSecs(-3 * 3600), QDate(2026, 12, 13), 240, false},
        {"no age bound", now.addSecs(-3 * 3600), QDate(2026, 12, 13), 0, false},
        {"no age bound, yesterday", now.addSecs(-3 * 3600), now.date(), 0, true},
    };
    for (const Case& c : cases) {
        const ReplayBounds bounds{c.maxMinutes, c.businessDate, now};
        EXPECT_EQ(!replayHoldReason(c.received, bounds).isEmpty(), c.held) << c.what;
    }
}

} // namespace
} // namespace tcpsrv::test
