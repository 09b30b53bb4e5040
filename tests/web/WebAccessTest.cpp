/*
 * Checks the console's Argon2id password hashing, the twelve-hour sessions with their own CSRF
 * tokens, and the lockout after wrong passwords. Each time is passed in explicitly, so expiry and
 * lockout are tested without waiting.
 */
#include "web/WebAccess.h"

#include <gtest/gtest.h>

using namespace tcpsrv;

namespace {

TEST(WebPassword, HashIsSaltedArgon2idAndChecksOnlyTheSamePassword) {
    const QString hash = hashWebPassword(QStringLiteral("紅燒-demo"));
    ASSERT_TRUE(hash.startsWith(QStringLiteral("$argon2id$"))) << hash.toStdString();
    EXPECT_NE(hashWebPassword(QStringLiteral("紅燒-demo")), hash); // a salt of its own each time
    EXPECT_TRUE(checkWebPassword(hash, QStringLiteral("紅燒-demo")));
    // A prefix of the password, the password with a trailing space, and the empty password are
    // each rejected.
    for (const QString& wrong : {QStringLiteral("紅燒-dem"), QStringLiteral("紅燒-demo "), QString()})
        EXPECT_FALSE(checkWebPassword(hash, wrong)) << wrong.toStdString();
    EXPECT_FALSE(checkWebPassword(QString(), QString()));
    EXPECT_FALSE(checkWebPassword(QStringLiteral("not a hash"), QStringLiteral("demo")));
}

TEST(WebAccess, SessionsLastTwelveHoursAndCarryTheirOwnToken) {
    WebAccess access;
    const QDateTime t0(QDate(2026, 12, 13), QTime(9, 0));
    const QByteArray token = access.startSession(t0);
    const QByteArray other = access.startSession(t0);
    ASSERT_EQ(token.size(), 64);
    EXPECT_NE(token, other);
    // A session still holds one second before twelve hours and is gone at exactly 12 * 3600 =
    // 43200 seconds.
    const WebAccess::Session* s = access.session(token, t0.addSecs(12 * 3600 - 1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->csrf.size(), 64);
    EXPECT_NE(s->csrf, token);
    EXPECT_EQ(access.session(token, t0.addSecs(12 * 3600)), nullptr);
    EXPECT_EQ(access.session("unknown", t0), nullptr);
    EXPECT_EQ(access.session(QByteArray(), t0), nullptr);
    access.endSession(other);
    EXPECT_EQ(access.session(other, t0), nullptr);
}

TEST(WebAccess, TenWrongPasswordsInAMinuteLockTheAddressForAMinute) {
    WebAccess access;
    const QDateTime t0(QDate(2026, 12, 13), QTime(9, 0));
    const QString a = QStringLiteral("192.0.2.7");
    // Nine wrong passwords at seconds 0 to 8 return false and do not lock; the tenth, at second 9,
    // returns true and locks.
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(access.noteWrongPassword(a, t0.addSecs(i)));
    EXPECT_FALSE(access.lockedOut(a, t0.addSecs(9)));
    EXPECT_TRUE(access.noteWrongPassword(a, t0.addSecs(9)));
    EXPECT_TRUE(access.lockedOut(a, t0.addSecs(30)));
    EXPECT_FALSE(access.lockedOut(QStringLiteral("192.0.2.8"), t0.addSecs(30)));
    // The lockout is per address and is over at second 70, 61 seconds after the tenth wrong
    // password.
    EXPECT_FALSE(access.lockedOut(a, t0.addSecs(9 + 61)));
}

} // namespace
