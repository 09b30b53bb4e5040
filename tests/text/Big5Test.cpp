/*
 * Checks the Big5 codec: each table case is encoded, decoded back and measured for width. Further
 * tests check that unmappable characters become question marks and broken bytes become replacement
 * characters. The last test checks that numericValue reads a leading number.
 */
#include "text/Big5.h"
#include "text/NumericText.h"

#include <gtest/gtest.h>

using namespace tcpsrv;

namespace {

struct CodecCase {
    const char* name;
    const char* utf8;
    const char* big5Hex;
};

void PrintTo(const CodecCase& c, std::ostream* os) {
    *os << c.name;
}

class Big5RoundTrip : public ::testing::TestWithParam<CodecCase> {};

// Hex is compared so a mismatch prints readably; fromHex skips the spaces in the table. The width
// must equal the encoded byte count, so "A桌1" counts 1 + 2 + 1 = 4.
TEST_P(Big5RoundTrip, EncodesAndDecodesBack) {
    const CodecCase& c = GetParam();
    const QString text = QString::fromUtf8(c.utf8);
    const QByteArray bytes = QByteArray::fromHex(c.big5Hex);
    EXPECT_EQ(toBig5(text).toHex(), bytes.toHex());
    EXPECT_EQ(fromBig5(bytes), text);
    EXPECT_EQ(big5Width(text), bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Table, Big5RoundTrip,
                         ::testing::Values(CodecCase{"ascii", "QV35ORDERB", "51563335 4f524445 5242"},
                                           CodecCase{"chinese", "餐飲系統", "c05c b6bc a874 b2ce"},
                                           // second byte 0x5C and 0x7C must survive as part of the character
                                           CodecCase{"backslashSecondByte", "許功蓋", "b35c a55c bb5c"},
                                           CodecCase{"pipeSecondByte", "弋四", "a47c a57c"},
                                           CodecCase{"mixed", "A桌1", "41 aee0 31"},
                                           CodecCase{"euro", "€", "a3e1"},
                                           // the user-defined area the shops use for their own characters
                                           CodecCase{"eudcFirst", "\xEE\x80\x80", "fa40"},
                                           CodecCase{"empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Big5, UnmappableCharactersBecomeQuestionMarks) {
    // The emoji is two UTF-16 units yet gives a single question mark.
    EXPECT_EQ(toBig5(QString::fromUtf8("a😀b")), QByteArray("a?b")); // one mark for a surrogate pair
    EXPECT_EQ(toBig5(QString::fromUtf8("Ä")), QByteArray("?"));
    EXPECT_EQ(toBig5(QString::fromUtf8("ﾊ")), QByteArray("?"));
}

TEST(Big5, BrokenBytesBecomeReplacementCharacters) {
    const QChar bad(0xFFFD);
    EXPECT_EQ(fromBig5(QByteArray::fromHex("a420")), QString(bad) + QLatin1Char(' '));
    // A lead byte followed by a space, or with nothing after it, decodes to one replacement
    // character, and the byte after it is kept.
    EXPECT_EQ(fromBig5(QByteArray::fromHex("41a4")), QStringLiteral("A") + bad); // cut before its second byte
    EXPECT_EQ(fromBig5(QByteArray::fromHex("a4")), QString(bad));
}

// Leading spaces are skipped and text without a number gives 0; "1 2" reads as 12, so spaces
// inside the number are skipped, and "12.5.3" stops at the second dot.
TEST(NumericText, ReadsLeadingNumberLikeVal) {
    EXPECT_EQ(numericValue(QStringLiteral("abc")), 0);
    EXPECT_EQ(numericValue(QString()), 0);
    EXPECT_EQ(numericValue(QStringLiteral("  12abc")), 12);
    EXPECT_EQ(numericValue(QStringLiteral("-5")), -5);
    EXPECT_EQ(numericValue(QStringLiteral("1 2")), 12);
    EXPECT_DOUBLE_EQ(numericValue(QStringLiteral("12.5.3")), 12.5);
}

} // namespace
