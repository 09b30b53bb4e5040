/*
 * Checks formatNumber against spreadsheet-style patterns (grouping, fixed decimals, a literal
 * prefix, and the negative and zero sections after semicolons), and that numberAsFormatted returns
 * the value rounded to the pattern's decimals.
 */
#include "text/NumberFormat.h"

#include <gtest/gtest.h>

using namespace tcpsrv;

namespace {

// -0.2 under "#,##0;(#,##0)" shows "0", not "(0)": the value rounds to zero, and the third section
// "-" only shows when a pattern has one.
TEST(NumberFormat, PatternsAShopMaySet) {
    const struct {
        double value;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {1299.5, "#,##0", "1,300"},   {1234.5, "#,##0.00", "1,234.50"},    {-1234.5, "#,##0.00", "-1,234.50"},
        {1234.5, "$#,##0", "$1,235"}, {-1300, "#,##0;(#,##0)", "(1,300)"}, {1300, "#,##0;(#,##0)", "1,300"},
        {0, "#,##0;(#,##0);-", "-"},  {-0.2, "#,##0;(#,##0)", "0"},        {5, "0.0", "5.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatNumber(c.value, QLatin1String(c.pattern)), QLatin1String(c.expected))
            << c.pattern << " " << c.value;
}

TEST(NumberFormat, ValueAsShownRoundsToThePatternsDecimals) {
    // With no decimals, 1299.6 is 1300 and -1299.5 rounds away from zero to -1300; one decimal
    // turns 12.345 into 12.3, and a General pattern leaves 12.345 as it is.
    EXPECT_EQ(numberAsFormatted(1299.6, QStringLiteral("#,##0")), 1300);
    EXPECT_EQ(numberAsFormatted(-1299.5, QStringLiteral("#,##0")), -1300);
    EXPECT_DOUBLE_EQ(numberAsFormatted(12.345, QStringLiteral("#,##0.0")), 12.3);
    EXPECT_DOUBLE_EQ(numberAsFormatted(12.345, QStringLiteral("General")), 12.345);
}

} // namespace
