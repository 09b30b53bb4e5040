/*
 * Checks that escapeControlCharacters turns CR, LF, tab, NUL and other control characters into
 * visible backslash escapes, so logged text keeps to one line, and that hasControlCharacters is
 * true for exactly the inputs that get changed.
 */
#include "text/ControlChars.h"

#include <gtest/gtest.h>

using namespace tcpsrv;

namespace {

TEST(ControlChars, EscapedSoNoTextStartsALineOfItsOwn) {
    // Hex escapes use two upper-case digits: ESC becomes \x1B and DEL becomes \x7F, while NUL
    // becomes \x00 even when it is the first character.
    const struct {
        QString in;
        QString out;
        bool control;
    } cases[] = {
        {QStringLiteral("SELEC x\r\n**記錄時間"), QStringLiteral("SELEC x\\r\\n**記錄時間"), true},
        {QStringLiteral("a\tb"), QStringLiteral("a\\tb"), true},
        {QStringLiteral("bell\x07 esc\x1b del\x7f"), QStringLiteral("bell\\x07 esc\\x1B del\\x7F"), true},
        {QString(QChar(0)) + QStringLiteral("x"), QStringLiteral("\\x00x"), true},
        // Big5 text and a backslash as the second byte of 許 stay as they are.
        {QStringLiteral("許功蓋 C:\\QV35"), QStringLiteral("許功蓋 C:\\QV35"), false},
        {QString(), QString(), false},
    };
    // Each case checks both functions, and the streamed input names the failing case in the
    // message.
    for (const auto& c : cases) {
        EXPECT_EQ(escapeControlCharacters(c.in), c.out) << c.in.toStdString();
        EXPECT_EQ(hasControlCharacters(c.in), c.control) << c.in.toStdString();
    }
}

} // namespace
