/*
 * Checks the helpers that fit text into printer columns counted in Big5 bytes, where each Chinese
 * character here takes two bytes: text is padded with blanks or cut at the last whole character
 * that fits, and numbers are aligned and formatted in the shop's patterns.
 */
#include "printing/escpos/ByteColumns.h"
#include "text/Big5.h"
#include "text/NumberFormat.h"

#include <gtest/gtest.h>

using namespace tcpsrv;

namespace {

// The byte width and the expected result of each alignment of the same text.
struct AlignCase {
    QString text;
    int width;
    QString left;
    QString right;
};

class AlignBytes : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignBytes, FitsTheTextIntoBytesOfTheCodePage) {
    const AlignCase& c = GetParam();
    EXPECT_EQ(AlignLeftBytes(c.text, c.width), c.left);
    EXPECT_EQ(AlignRightBytes(c.text, c.width), c.right);
}

// "咖啡" is 4 bytes: width 5 adds one blank after it on the left and before it on the right.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlignBytes,
    ::testing::Values(AlignCase{QStringLiteral("AB"), 5, QStringLiteral("AB   "), QStringLiteral("   AB")},
                      AlignCase{QStringLiteral("咖啡12"), 6, QStringLiteral("咖啡12"),
                                QStringLiteral("咖啡12")},
                      AlignCase{QStringLiteral("咖啡12"), 4, QStringLiteral("咖啡"), QStringLiteral("咖啡")},
                      AlignCase{QStringLiteral("咖啡"), 5, QStringLiteral("咖啡 "), QStringLiteral(" 咖啡")},
                      // A cut through the middle of a Chinese character drops it whole:
                      // one byte short, and no blank added.
                      AlignCase{QStringLiteral("A咖啡"), 4, QStringLiteral("A咖"), QStringLiteral("A咖")},
                      AlignCase{QStringLiteral("咖啡"), 3, QStringLiteral("咖"), QStringLiteral("咖")},
                      AlignCase{QString(), 3, QStringLiteral("   "), QStringLiteral("   ")},
                      AlignCase{QStringLiteral("AB"), 0, QString(), QString()}));

// -160.0 loses its ".0", and 123 at width 2 is cut to "12", not rounded.
TEST(AlignBytesNumbers, NumbersAreWrittenInTheirPlainForm) {
    EXPECT_EQ(AlignRightBytes(12.5, 7), QStringLiteral("   12.5"));
    EXPECT_EQ(AlignRightBytes(-160.0, 7), QStringLiteral("   -160"));
    EXPECT_EQ(AlignLeftBytes(123.0, 2), QStringLiteral("12"));
}

// Byte 3 falls inside 咖: leftBytes drops that character and midBytes starts with it, so the two
// halves rejoin without losing or doubling a byte.
TEST(BytePieces, SplitAtAWholeCharacter) {
    const QString text = QStringLiteral("AB咖啡C");
    EXPECT_EQ(leftBytes(text, 3), QStringLiteral("AB"));
    EXPECT_EQ(midBytes(text, 3), QStringLiteral("咖啡C"));
    EXPECT_EQ(leftBytes(text, 4), QStringLiteral("AB咖"));
    EXPECT_EQ(midBytes(text, 4), QStringLiteral("啡C"));
    EXPECT_EQ(toBig5(leftBytes(text, 3)) + toBig5(midBytes(text, 3)), toBig5(text));
}

// Here halves round away from zero: 1234567.5 to 1,234,568 and -2.5 to -3.
TEST(AmountFormat, ShopPatterns) {
    EXPECT_EQ(formatNumber(1080, QStringLiteral("#,##0")), QStringLiteral("1,080"));
    EXPECT_EQ(formatNumber(1234567.5, QStringLiteral("#,##0")), QStringLiteral("1,234,568"));
    EXPECT_EQ(formatNumber(0, QStringLiteral("#,##0")), QStringLiteral("0"));
    EXPECT_EQ(formatNumber(-2, QStringLiteral("#,##0")), QStringLiteral("-2"));
    EXPECT_EQ(formatNumber(-2.5, QStringLiteral("#,##0")), QStringLiteral("-3"));
    EXPECT_EQ(formatNumber(12.5, QStringLiteral("$#,##0.00")), QStringLiteral("$12.50"));
    EXPECT_EQ(formatNumber(12.5, QStringLiteral("0.##")), QStringLiteral("12.5"));
    EXPECT_EQ(formatNumber(7, QStringLiteral("000")), QStringLiteral("007"));
    EXPECT_EQ(formatNumber(12, QString()), QStringLiteral("12"));
}

} // namespace
