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
    const qsizetype cut = bytes.indexOf('\x5c'); // between the two bytes of 許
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

} // namespace
