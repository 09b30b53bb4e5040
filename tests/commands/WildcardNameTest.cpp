/*
 * Checks wildcardMatches against a table of pattern, name and expected result, covering star and
 * question mark, a trailing ".*" that also accepts a name with no dot, literal brackets, letter
 * case, non-ASCII names and empty inputs.
 */
#include "commands/WildcardName.h"

#include <gtest/gtest.h>

using namespace tcpsrv;

TEST(WildcardNameTest, MatchesLikeWindows) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.*", "SALE.MDB", true},
        {"*.*", "README", true},
        {"*", "a.b.c", true},
        {"*.TXT", "msg20240105.txt", true},
        {"*.TXT", "msg.txt.bak", false},
        {"MSG????????.txt", "MSG20240105.txt", true},
        {"MSG????????.txt", "MSG2024010.txt", false},
        {"SALE.*", "SALE", true},
        {"SALE.*", "SALES", false},
        {"A*B", "AxxB", true},
        {"A*B", "AxxBx", false},
        {"[1].txt", "[1].txt", true},
        {"[1].txt", "1.txt", false},
        {"選單*.txt", "選單一.TXT", true},
        {"", "", true},
        {"?", "", false},
    };
    // The pattern and name streamed after the check label whichever row fails.
    for (const auto& c : cases)
        EXPECT_EQ(wildcardMatches(QString::fromUtf8(c.pattern), QString::fromUtf8(c.name)), c.matches)
            << c.pattern << " / " << c.name;
}
