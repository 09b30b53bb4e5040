#include "protocol/CheckTime.h"
#include "protocol/Envelope.h"
#include "protocol/MessageFramer.h"
#include "text/Big5.h"

#include <gtest/gtest.h>

using namespace tcpsrv;

namespace {

TEST(MessageFramer, PiecesAndPipelining) {
    MessageFramer framer;
    EXPECT_TRUE(framer.feed("QV35LSI").messages.isEmpty());
    EXPECT_TRUE(framer.feed("NFO").messages.isEmpty());
    auto r = framer.feed(QByteArray("00\x03", 3));
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_EQ(r.messages[0], QByteArray("QV35LSINFO00"));

    // Two commands and the start of a third in one piece: the first two now, the third later.
    r = framer.feed(QByteArray("QV35ECHOSV00\x03QV35LSINFO00\x03QV35SHU", 33));
    ASSERT_EQ(r.messages.size(), 2);
    EXPECT_EQ(r.messages[1], QByteArray("QV35LSINFO00"));
    r = framer.feed(QByteArray("TTM00X 0730\x03", 12));
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_EQ(r.messages[0], QByteArray("QV35SHUTTM00X 0730"));

    // An empty message between two ETX is still a message.
    r = framer.feed(QByteArray("\x03", 1));
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_TRUE(r.messages[0].isEmpty());
}

TEST(MessageFramer, CharacterSplitAcrossPiecesDecodesWhole) {
    MessageFramer framer;
    const QByteArray bytes = toBig5(QStringLiteral("QV35UPDPWD00X 許功")) + '\x03';
    const qsizetype cut = bytes.indexOf('\x5c') ; // between the two bytes of 許
    ASSERT_GT(cut, 0);
    EXPECT_TRUE(framer.feed(bytes.left(cut)).messages.isEmpty());
    const auto r = framer.feed(bytes.mid(cut));
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_EQ(fromBig5(r.messages[0]), QStringLiteral("QV35UPDPWD00X 許功"));
}

TEST(MessageFramer, OversizedMessageIsDroppedUpToItsEtx) {
    MessageFramer framer(16);
    auto r = framer.feed("QV35SELECT00xxxxxxxxxx");
    ASSERT_EQ(r.oversized.size(), 1);
    EXPECT_TRUE(r.oversized[0].startsWith("QV35SELECT00"));
    EXPECT_EQ(framer.pendingBytes(), 0);
    // The rest of the long message goes too; the next one is read normally.
    r = framer.feed(QByteArray("yyyyyyyyyyyyyyyyyyyyyyyy\x03QV35LSINFO00\x03", 38));
    EXPECT_TRUE(r.oversized.isEmpty());
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_EQ(r.messages[0], QByteArray("QV35LSINFO00"));
}

TEST(Envelope, CountField) {
    EXPECT_EQ(countField(0), QStringLiteral("000000"));
    EXPECT_EQ(countField(12), QStringLiteral("000012"));
    EXPECT_EQ(countField(1234567), QStringLiteral("1234567"));
    EXPECT_EQ(countField(-1), QStringLiteral("-00001"));
    EXPECT_EQ(countField(-123456), QStringLiteral("-23456"));
    EXPECT_EQ(envelope(QStringLiteral("QV35LSINFO"), QStringLiteral("00"), kNoCount, QStringLiteral("x")),
              QStringLiteral("QV35LSINFO00000000x") + QChar(3));
}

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
