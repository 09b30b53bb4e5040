/*
 * Tests the order slip that ReceiptPrinter::TM_LPTorder prints, on every database engine. Each
 * test seeds a header and items, sets shop or day settings, prints to LPT1 and compares printed()
 * with orderSlip built from a SlipText. The helpers hold the column rules: item text padded to 30
 * bytes, the amount right-aligned in 7, and the subtotal or service-charge blocks. Slip numbers
 * come from the "O" counter and are checked through SlipNoText and nextNumber. A plain test checks
 * how serviceCharge rounds.
 */
#include "printing/EscPosBytes.h"
#include "printing/RawPrintDbTest.h"
#include "printing/escpos/OrderSlipLayout.h"
#include "printing/forms/ReceiptPrinter.h"

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

const QString kOrderPID = QStringLiteral("A05-1");
const QString kTime = QStringLiteral("12:30:15");

// Defaults match the default header row (table A05, sequence 1, staff U01, 4 guests, time 12:30),
// so each test overrides only what differs.
struct SlipText {
    QString title = QStringLiteral("點單> A05 - 1");
    QString remark;
    QString staff = QStringLiteral("人員: U01     客數: 4      時間: 12:30");
    QStringList items;
    QByteArray totals;
    QString date = QStringLiteral("2024/01/05");
};

// The order slip as its table lays it out, after the job start.
QByteArray orderSlip(const SlipText& s) {
    EscPosBytes b;
    b.big().line(s.title).normal().line().charSpacing().spacing(85);
    // The remark line appears only when non-empty, indented four spaces.
    if (!s.remark.isEmpty()) b.line(QStringLiteral("    ") + s.remark);
    b.line(s.staff).spacing(20).rule(39).spacing(70);
    for (const QString& item : s.items)
        b.line(item);
    b.spacing(20).rule(39).spacing(70);
    // The totals bytes sit between the closing rule and the date, and stay empty when the slip
    // prints no totals.
    QByteArray bytes = b.bytes() + s.totals;
    // The date is bracketed, and the slip closes with jobEnd(4).
    return bytes +
           EscPosBytes().line().line(QLatin1Char('[') + s.date + QLatin1Char(']')).normal().jobEnd(4).bytes();
}

// An item line: the text in 30 bytes and the amount right-aligned in 7.
QString itemLine(const QString& text, const QString& amount) {
    // 30 bytes, a space and 7 bytes make 38; for example "  -咖啡-大  x 2" is 15 Big5 bytes padded to
    // 30, then " " and "    160".
    return padRight(text, 30) + u' ' + padLeft(amount, 7);
}

// The subtotal is printed big, right-aligned in 19.
QByteArray subtotalLine(const QString& amount) {
    return EscPosBytes()
        .big()
        .line(padLeft(QStringLiteral("小計:") + amount + QStringLiteral("元"), 19))
        .normal();
}

// Subtotal and charge are printed normal and the total big; the charge line keeps a trailing
// space.
QByteArray serviceTotals(const QString& subtotal, const QString& charge, const QString& total) {
    return EscPosBytes()
        .line(QStringLiteral("金額小計: ") + subtotal + QStringLiteral("元"))
        .line(QStringLiteral("  服務費: ") + charge + QStringLiteral("元 "))
        .big()
        .line(QStringLiteral("    合計: ") + total + QStringLiteral("元"))
        .normal();
}

QByteArray jobStart() {
    return EscPosBytes().jobStart();
}

class OrderSlip : public RawPrintDbTest {
protected:
    ReceiptPrinter form{shop.main, day, queue};
};

TEST_P(OrderSlip, NewSubmissionPrintsTextInThirtyBytesAndAmountsInSeven) {
    HeaderRow header;
    header.remark = QStringLiteral("VIP客人"); // not a joined-table remark: not printed
    addHeader(header);
    // Turns on the totals block; the subtotal below is 160 + 1000 + 70 = 1,230.
    setKpSetting(QStringLiteral("chkPrintOrderTotal"), QStringLiteral("Y"));
    const QString ascii29 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabc");
    const QString ascii28 = ascii29.left(28);
    addItem(ItemRow(QStringLiteral("咖啡"))
                .setQty(2)
                .setAmt(160)
                .setType(QStringLiteral("S2"))
                .setPriceCap(QStringLiteral("大")));
    // A space and the 29 letters fill 30 bytes, so "  x 1" wraps to the next line, followed by the
    // remark.
    addItem(
        ItemRow(ascii29).setAmt(1000).setRemark(QStringLiteral("不要辣"))); // 35 bytes: wraps after byte 30
    // A space and 28 letters take 29 bytes, and 炒 needs two, so the whole Chinese part wraps with
    // the quantity.
    addItem(ItemRow(ascii28 + QStringLiteral("炒飯")).setAmt(70));          // byte 30 would split 炒
    // A name of dashes prints as a 30-dash separator with no amount.
    addItem(ItemRow(QStringLiteral("------")));
    addItem(ItemRow(QStringLiteral("紅茶-.")).setAmt(999)); // skipped, not counted
    addItem(ItemRow(QStringLiteral("備註..")).setAmt(999)); // never selected
    // Another submission time, so it is left off this slip.
    addItem(ItemRow(QStringLiteral("白飯")).setAmt(999).setOrderTime(QStringLiteral("12:31:00")));

    // A new submission draws 0001 from the "O" counter.
    ASSERT_TRUE(form.TM_LPTorder(kOrderPID, kTime, QStringLiteral("LPT1")));
    EXPECT_EQ(form.SlipNoText, QStringLiteral("0001"));
    EXPECT_EQ(nextNumber(QStringLiteral("O")), 2);
    SlipText s;
    s.items = {itemLine(QStringLiteral("  -咖啡-大  x 2"), QStringLiteral("160")),
               itemLine(u' ' + ascii29, QStringLiteral("1000")),
               QStringLiteral("  x 1"),
               QStringLiteral("  -> 不要辣"),
               itemLine(u' ' + ascii28, QStringLiteral("70")),
               QStringLiteral("炒飯  x 1"),
               QStringLiteral(" ") + QString(30, u'-')};
    s.totals = subtotalLine(QStringLiteral("1,230"));
    EXPECT_EQ(printed(), jobStart() + orderSlip(s));
    for (const QString& line : {s.items[0], s.items[1], s.items[4]})
        EXPECT_EQ(toBig5(line).size(), 38);
}

TEST_P(OrderSlip, NoAmountsNoSequenceAndAGuestCountCutToTwoBytes) {
    HeaderRow header;
    // 123 guests print as "12": only two bytes fit.
    header.custTotal = 123;
    addHeader(header);
    // No amounts: the item line is padded to 30 with no amount column; chkNoSeqNo drops " - 1"
    // from the title, yet the subtotal still prints.
    day.PrintOrderNoAmt = QStringLiteral("Y");
    setKpSetting(QStringLiteral("chkNoSeqNo"), QStringLiteral("Y"));
    setKpSetting(QStringLiteral("chkPrintOrderTotal"), QStringLiteral("Y"));
    addItem(ItemRow(QStringLiteral("咖啡")).setQty(2).setAmt(160));

    ASSERT_TRUE(form.TM_LPTorder(kOrderPID, kTime, QStringLiteral("LPT1")));
    SlipText s;
    s.title = QStringLiteral("點單> A05");
    s.staff = QStringLiteral("人員: U01     客數: 12");
    s.items = {padRight(QStringLiteral(" 咖啡  x 2"), 30)};
    s.totals = subtotalLine(QStringLiteral("160"));
    EXPECT_EQ(printed(), jobStart() + orderSlip(s));
}

TEST_P(OrderSlip, ListAllShowsEarlierSubmissionsAboveTheCurrentOneWithServiceCharge) {
    addHeader(HeaderRow{});
    setKpSetting(QStringLiteral("chkPrintOrderListAll"), QStringLiteral("Y"));
    setKpSetting(QStringLiteral("chkPrintOrderTotal"), QStringLiteral("Y"));
    // An earlier submission, listed above the current one when chkPrintOrderListAll is on.
    addItem(ItemRow(QStringLiteral("套餐")).setAmt(800).setOrderTime(QStringLiteral("12:00:00")));
    addItem(
        ItemRow(QStringLiteral("咖啡")).setAmt(200).setType(QStringLiteral("NS"))); // no service charge on it

    ASSERT_TRUE(form.TM_LPTorder(kOrderPID, kTime, QStringLiteral("LPT1")));
    SlipText s;
    // A 37-tilde separator marks where the current submission starts.
    s.items = {itemLine(QStringLiteral(" 套餐  x 1"), QStringLiteral("800")), u' ' + QString(37, u'~') + u' ',
               itemLine(QStringLiteral(" 咖啡  x 1"), QStringLiteral("200"))};
    // The charge is 10% of 800 only, since 咖啡 is type NS: 80, giving 1,080.
    s.totals = serviceTotals(QStringLiteral("1,000"), QStringLiteral("80"), QStringLiteral("1,080"));
    const QByteArray first = jobStart() + orderSlip(s);
    EXPECT_EQ(printed(), first);

    // When the current submission opens the slip there is nothing above it to mark.
    ASSERT_TRUE(form.TM_LPTorder(kOrderPID, QStringLiteral("12:00:00"), QStringLiteral("LPT1")));
    s.staff = QStringLiteral("人員: U01     客數: 4      時間: 12:00");
    s.items.removeAt(1);
    EXPECT_EQ(printed(), first + jobStart() + orderSlip(s));
    // Each new print draws a number, so the second slip is 0002.
    EXPECT_EQ(form.SlipNoText, QStringLiteral("0002"));
}

TEST_P(OrderSlip, ARequestInTheSameSecondAsAnotherListsItsOwnItems) {
    addHeader(HeaderRow{});
    setKpSetting(QStringLiteral("chkPrintOrderListAll"), QStringLiteral("Y"));
    addItem(ItemRow(QStringLiteral("套餐")).setAmt(800).setOrderTime(QStringLiteral("12:00:00")));
    // Two requests in one second: equal order time and FileDate, and the
    // ListNo of each starts at 1.
    ItemRow coffee(QStringLiteral("咖啡"));
    coffee.listNo = 1;
    addItem(coffee.setAmt(100));
    addItem(ItemRow(QStringLiteral("蛋糕")).setAmt(50));
    ItemRow tea(QStringLiteral("紅茶"));
    tea.listNo = 1;
    addItem(tea.setAmt(60));
    // The request names 紅茶, the second request's only row.
    const RequestItems second = requestRows({QStringLiteral("紅茶")});

    // Every submission listed: the later request's slip starts it at its own first row.
    ASSERT_TRUE(form.TM_LPTorder(kOrderPID, kTime, QStringLiteral("LPT1"), QString(), QString(), second));
    SlipText s;
    s.items = {itemLine(QStringLiteral(" 套餐  x 1"), QStringLiteral("800")),
               itemLine(QStringLiteral(" 咖啡  x 1"), QStringLiteral("100")),
               itemLine(QStringLiteral(" 蛋糕  x 1"), QStringLiteral("50")), u' ' + QString(37, u'~') + u' ',
               itemLine(QStringLiteral(" 紅茶  x 1"), QStringLiteral("60"))};
    QByteArray expected = jobStart() + orderSlip(s);

    // Its own submission only: the request's items, not the other's.
    setKpSetting(QStringLiteral("chkPrintOrderListAll"), QString());
    // A second form on the same database, day and queue prints with the setting cleared.
    ReceiptPrinter ownOnly{shop.main, day, queue};
    ASSERT_TRUE(ownOnly.TM_LPTorder(kOrderPID, kTime, QStringLiteral("LPT1"), QString(), QString(), second));
    s.items = {itemLine(QStringLiteral(" 紅茶  x 1"), QStringLiteral("60"))};
    expected += jobStart() + orderSlip(s);
    EXPECT_EQ(printed(), expected);
}

TEST_P(OrderSlip, TakeAwayOrderCarriesNoServiceChargeWithTakeOutNS) {
    HeaderRow header;
    // Table 0 makes a take-away order; with TakeOutNS the charge on 1,005 is 0.
    header.tblNo = 0;
    addHeader(header);
    setParam(QStringLiteral("TakeOutNS"), QStringLiteral("y"));
    setKpSetting(QStringLiteral("chkPrintOrderListAll"), QStringLiteral("Y"));
    setKpSetting(QStringLiteral("chkPrintOrderTotal"), QStringLiteral("Y"));
    addItem(ItemRow(QStringLiteral("便當")).setAmt(1005));
    ASSERT_TRUE(form.TM_LPTorder(kOrderPID, kTime, QStringLiteral("LPT1")));
    EXPECT_TRUE(printed().contains(
        serviceTotals(QStringLiteral("1,005"), QStringLiteral("0"), QStringLiteral("1,005"))));
}

// 1005 gives 100.5, rounded to 101; 1004 gives 100; -25 gives -2.5, rounded up to -2; -26 gives
// -3.
TEST(ServiceCharge, TenPercentRoundedHalfUpAlsoBelowZero) {
    EXPECT_EQ(serviceCharge(800), 80);
    EXPECT_EQ(serviceCharge(1005), 101);
    EXPECT_EQ(serviceCharge(1004), 100);
    EXPECT_EQ(serviceCharge(-25), -2);
    EXPECT_EQ(serviceCharge(-26), -3);
    EXPECT_EQ(serviceCharge(0), 0);
}

TEST_P(OrderSlip, ReprintOfTheWholeOrderWithJoinedTables) {
    HeaderRow header;
    header.remark = QStringLiteral("桌數:3");
    addHeader(header);
    for (const auto& [name, tbl, open] :
         {std::tuple{QStringLiteral("T03"), 3, true}, std::tuple{QStringLiteral("T02"), 2, true},
          std::tuple{QStringLiteral("T04"), 4, false}}) {
        HeaderRow joined;
        // Joined tables carry a "同:A05" remark; only the open ones, T02 and T03, are listed after
        // the main remark, in table order.
        joined.pid = name + QStringLiteral("-1");
        joined.areaNo = 1;
        joined.tblNo = tbl;
        joined.tblName = name;
        joined.remark = QStringLiteral("同:A05");
        joined.open = open;
        addHeader(joined);
    }
    addItem(ItemRow(QStringLiteral("套餐")).setAmt(800).setOrderTime(QStringLiteral("12:00:00")));
    addItem(ItemRow(QStringLiteral("咖啡")).setAmt(200));

    // An empty time reprints the whole order: title "[補印]", slip text "補印明細", empty time field and
    // no number drawn.
    ASSERT_TRUE(form.TM_LPTorder(kOrderPID, QString(), QStringLiteral("LPT1")));
    EXPECT_EQ(form.SlipNoText, QStringLiteral("補印明細"));
    EXPECT_EQ(nextNumber(QStringLiteral("O")), 1);
    SlipText s;
    s.title = QStringLiteral("[補印]點單> A05 - 1");
    s.remark = QStringLiteral("桌數:3 /T02 /T03");
    s.staff = QStringLiteral("人員: U01     客數: 4      時間: ");
    s.items = {itemLine(QStringLiteral(" 套餐  x 1"), QStringLiteral("800")),
               itemLine(QStringLiteral(" 咖啡  x 1"), QStringLiteral("200"))};
    EXPECT_EQ(printed(), jobStart() + orderSlip(s));
}

TEST_P(OrderSlip, CopyKeepsTheNumberOfTheFirstPrint) {
    addHeader(HeaderRow{});
    addItem(ItemRow(QStringLiteral("咖啡")).setAmt(80));
    ASSERT_TRUE(form.TM_LPTorder(kOrderPID, kTime, QStringLiteral("LPT1")));
    const QByteArray first = printed();
    // The fourth argument Y prints a copy: same bytes, same number, and the counter stays at 2.
    ASSERT_TRUE(form.TM_LPTorder(kOrderPID, kTime, QStringLiteral("LPT1"), QStringLiteral("Y")));
    EXPECT_EQ(form.SlipNoText, QStringLiteral("0001"));
    EXPECT_EQ(nextNumber(QStringLiteral("O")), 2);
    EXPECT_EQ(printed(), first + first);
}

TEST_P(OrderSlip, ClosedOrderOfAGivenDate) {
    HeaderRow header;
    header.orderDate = QStringLiteral("2024/01/04");
    header.open = false;
    addHeader(header);
    addItem(
        ItemRow(QStringLiteral("咖啡")).setAmt(80).setOrderDate(QStringLiteral("2024/01/04")).setOpen(false));

    // The order is closed and no date is given, so nothing is found and nothing printed.
    EXPECT_FALSE(form.TM_LPTorder(kOrderPID, kTime, QStringLiteral("LPT1"))); // no open order
    EXPECT_TRUE(printed().isEmpty());
    // The date argument picks the closed order of 2024/01/04, which prints as a reprint bearing
    // that date.
    ASSERT_TRUE(
        form.TM_LPTorder(kOrderPID, kTime, QStringLiteral("LPT1"), QString(), QStringLiteral("2024/01/04")));
    EXPECT_EQ(form.SlipNoText, QStringLiteral("補印明細"));
    SlipText s;
    s.items = {itemLine(QStringLiteral(" 咖啡  x 1"), QStringLiteral("80"))};
    s.date = QStringLiteral("2024/01/04");
    EXPECT_EQ(printed(), jobStart() + orderSlip(s));
}

TEST_P(OrderSlip, NothingIsSentWithoutItems) {
    addHeader(HeaderRow{});
    // A header without items fails, sends nothing and draws no number.
    EXPECT_FALSE(form.TM_LPTorder(kOrderPID, kTime, QStringLiteral("LPT1")));
    EXPECT_TRUE(printed().isEmpty());
    EXPECT_EQ(nextNumber(QStringLiteral("O")), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, OrderSlip, allDbEngines(), engineName);

} // namespace
