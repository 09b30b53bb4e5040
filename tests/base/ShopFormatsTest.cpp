/*
 * Checks DBDateDisp, which turns a date, a date-time or date text into display text, in a style
 * given by argument or by the Calendar setting, with DateSep as the separator.
 */
#include "base/ShopFormats.h"
#include "support/TestHome.h"
#include "text/DateDisplay.h"

#include <QDate>
#include <QDateTime>

using namespace tcpsrv;
using tcpsrv::test::TestHome;

namespace {

class DateDisplayTest : public TestHome {};

// CC styles print the Republic year, 2024 minus 1911 giving 113. A slash in the style becomes
// DateSep, as "-" and "." show, while m and d print without leading zeros.
TEST_F(DateDisplayTest, Styles) {
    const QDate d(2024, 1, 5);
    const struct {
        const char* style;
        const char* sep;
        const char* expected;
    } cases[] = {
        {"CCMMDD", "/", "1130105"},        {"CC/MM/DD", "/", "113/01/05"},    {"CC/MM/DD", "-", "113-01-05"},
        {"YYYY/MM/DD", "/", "2024/01/05"}, {"YYYY/MM/DD", ".", "2024.01.05"}, {"YY/MM/DD", "/", "24/01/05"},
        {"YYYY/MM", "/", "2024/01"},       {"YYMMDD", "/", "240105"},         {"yyyymmdd", "/", "20240105"},
        {"m/d/yyyy", "/", "1/5/2024"},
    };
    for (const auto& c : cases) {
        processSettings().DateSep = QString::fromUtf8(c.sep);
        EXPECT_EQ(DBDateDisp(d, QString::fromUtf8(c.style)), QString::fromUtf8(c.expected))
            << c.style << c.sep;
    }
}

TEST_F(DateDisplayTest, CalendarSettingAndValueKinds) {
    processSettings().Calendar = QStringLiteral("CCMMDD");
    EXPECT_EQ(DBDateDisp(QDate(2024, 1, 5)), QStringLiteral("1130105"));
    EXPECT_EQ(DBDateDisp(QDateTime(QDate(2024, 1, 5), QTime(23, 59, 59))), QStringLiteral("1130105"));
    // Date text is parsed and its time part ignored, like a date-time's.
    EXPECT_EQ(DBDateDisp(QStringLiteral("2024/01/05 14:05:09")), QStringLiteral("1130105"));
    // The Republic year keeps at least two digits.
    EXPECT_EQ(DBDateDisp(QDate(1915, 3, 9)), QStringLiteral("040309"));
    processSettings().Calendar = QStringLiteral("YYYY/MM/DD");
    // A single-digit month and day in dashed text are accepted and padded to two digits.
    EXPECT_EQ(DBDateDisp(QStringLiteral("2024-1-5")), QStringLiteral("2024/01/05"));
}

// Non-date text, empty text, a null value, a number and an impossible date all give empty text.
TEST_F(DateDisplayTest, NotADateGivesEmptyText) {
    for (const QVariant& v : {QVariant(QStringLiteral("abc")), QVariant(QString()), QVariant(), QVariant(42),
                              QVariant(QStringLiteral("2024/13/40"))})
        EXPECT_EQ(DBDateDisp(v), QString()) << v.toString().toStdString();
}

} // namespace
