/*
 * Checks CheckTime, which validates a four-digit HHMM entry in place. On success it rewrites the
 * text as HH:MM and leaves the message empty; on failure it keeps the text as typed and sets one
 * message.
 */
#include "commands/CheckTime.h"

#include <gtest/gtest.h>

using namespace tcpsrv;

namespace {

// Empty input passes only with allowEmpty, and when refused it still gets no message. Any input
// that is not exactly four digits, a colon, sign or dot included, gets the same message.
TEST(CheckTime, Cases) {
    const struct {
        const char* in;
        bool allowEmpty;
        bool ok;
        const char* time;
        const char* message;
    } cases[] = {
        {"0730", true, true, "07:30", ""},
        {"2359", true, true, "23:59", ""},
        {"0000", true, true, "00:00", ""},
        {"", true, true, "", ""},
        {"", false, false, "", ""},
        {"2360", true, false, "2360", "分鐘要在0-59之間"},
        {"2460", true, false, "2460", "小時要在0-23之間"}, // the hour is checked first
        {"2500", true, false, "2500", "小時要在0-23之間"},
        {"730", true, false, "730", "請輸入四碼數字"},
        {"07:30", true, false, "07:30", "請輸入四碼數字"},
        {"-030", true, false, "-030", "請輸入四碼數字"},
        {"7.30", true, false, "7.30", "請輸入四碼數字"},
        {"abcd", true, false, "abcd", "請輸入四碼數字"},
    };
    for (const auto& c : cases) {
        QString time = QString::fromUtf8(c.in);
        QString message;
        EXPECT_EQ(CheckTime(time, message, c.allowEmpty), c.ok) << c.in;
        EXPECT_EQ(time, QString::fromUtf8(c.time)) << c.in;
        EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.in;
    }
}

} // namespace
