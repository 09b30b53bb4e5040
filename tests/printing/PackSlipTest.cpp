/*
 * Checks the pack slip that ReceiptPrinter::TM_LPTpack prints, once for each database engine. Each
 * test seeds an order header and item rows through the RawPrintDbTest helpers, then calls
 * TM_LPTpack. It compares printed() with an ESC/POS stream built from packHead, the item lines,
 * packMiddle and packTail, in that order. Shop parameters and kitchen settings set before the call
 * decide which items, summary lines, total and address block appear.
 */
#include "printing/EscPosBytes.h"
#include "printing/RawPrintDbTest.h"
#include "printing/forms/ReceiptPrinter.h"

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

// Passed as the order time; the head prints only hours and minutes, which is why packHead
// hardcodes "12:30".
const QString kTime = QStringLiteral("12:30:15");

// The pack slip up to its item lines (job start included).
QByteArray packHead(const QString& tblName, const QString& tblSeq) {
    // Ends in wide mode at spacing 85, so item lines appended straight after it come out in that
    // mode, as the form prints them.
    return EscPosBytes()
        .jobStart()
        .big()
        .line(QStringLiteral(" \r\n"))
        .line(QStringLiteral("  <打包單>   \r\n"))
        .line(tblName + QStringLiteral(" - ") + tblSeq)
        .normal()
        .line()
        .spacing(85)
        .line(QStringLiteral("點單時間:12:30"))
        .spacing(20)
        .line(QStringLiteral("             品   名                數量 "))
        .rule(42)
        .spacing(85)
        .wide();
}

// From the rule below the items to the summary lines.
QByteArray packMiddle(const QStringList& summary) {
    EscPosBytes b;
    // The summary section resets to normal, draws a second 42-column rule and switches back to
    // wide for the summary lines.
    b.normal().spacing(20).rule(42).spacing(85).wide();
    for (const QString& line : summary)
        b.line(line);
    // Leaves normal mode at spacing 70, which the tail's first bytes follow.
    return b.normal().spacing(70);
}

// Optional total, the blank line and the address block, then feed and cut.
QByteArray packTail(const QByteArray& total, const QByteArray& address = QByteArray()) {
    // The blank line at spacing 100 and the job end are always present; total and address are each
    // empty when the shop does not print them.
    return total + EscPosBytes().line().spacing(100).bytes() + address + EscPosBytes().jobEnd(4).bytes();
}

// Three wide labelled lines for name, telephone and address, then back to normal; the blank-form
// case passes empty name and telephone.
QByteArray addressBlock(const QString& name, const QString& tel, const QString& address) {
    return EscPosBytes()
        .wide()
        .line(QStringLiteral("客戶：") + name)
        .line(QStringLiteral("電話：") + tel)
        .line(QStringLiteral("地址：") + address)
        .normal();
}

class PackSlip : public RawPrintDbTest {
protected:
    // The pid is the table name plus "-1", the pid the items are attached to and the sequence "1"
    // passed to TM_LPTpack.
    void addOrder(const QString& tblName, int areaNo, int tblNo) {
        HeaderRow header;
        header.pid = tblName + QStringLiteral("-1");
        header.tblName = tblName;
        header.areaNo = areaNo;
        header.tblNo = tblNo;
        addHeader(header);
    }
    // Built on the fixture's main shop database, business day and queue; every test prints through
    // this one instance.
    ReceiptPrinter form{shop.main, day, queue};
};

TEST_P(PackSlip, DineInOrderPacksOnlyItsTakeAwayItems) {
    addOrder(QStringLiteral("A07"), 2, 7);
    // Turning this kitchen setting on adds the subtotal line to the tail.
    setKpSetting(QStringLiteral("chkPrintOrderTotal"), QStringLiteral("Y"));
    const QString pid = QStringLiteral("A07-1");
    addItem(ItemRow(QStringLiteral("咖啡"))
                .setPid(pid)
                .setQty(2)
                .setAmt(100)
                .setServType(QStringLiteral("外帶")));
    // The only dine-in item, so it is left off the slip and out of the subtotal.
    addItem(ItemRow(QStringLiteral("紅茶")).setPid(pid).setAmt(30).setServType(QStringLiteral("內用")));
    // Sixteen display columns of name fit on the first line; the rest wraps to a line of its own,
    // with the default quantity 1 on the first.
    addItem(ItemRow(QStringLiteral("招牌滷排骨便當加大份"))
                .setPid(pid)
                .setAmt(150)
                .setType(QStringLiteral("S1"))
                .setServType(QStringLiteral("外送")));
    // An add-on (type AN) prints indented in parentheses, with its remark on the next line after
    // ">".
    addItem(ItemRow(QStringLiteral("加飯"))
                .setPid(pid)
                .setAmt(10)
                .setType(QStringLiteral("AN"))
                .setRemark(QStringLiteral("多"))
                .setServType(QStringLiteral("外賣")));

    ASSERT_TRUE(form.TM_LPTpack(QStringLiteral("A07"), QStringLiteral("1"), kTime, QStringLiteral("LPT1")));
    // Names are padded to 16 columns with the quantity in the 4 after them. The subtotal is 100 +
    // 150 + 10 = 260; the dine-in item's 30 is not counted.
    const QByteArray items = EscPosBytes()
                                 .line(padRight(QStringLiteral("咖啡"), 16) + QStringLiteral("   2"))
                                 .line(QStringLiteral("招牌滷排骨便當加") + QStringLiteral("   1"))
                                 .line(QStringLiteral("大份"))
                                 .line(padRight(QStringLiteral(" (加飯)"), 16) + QStringLiteral("   1"))
                                 .line(QStringLiteral(" >多"));
    // Three items; the set meal (S1) is counted but adds no portions.
    EXPECT_EQ(printed(),
              packHead(QStringLiteral("A07"), QStringLiteral("1")) + items +
                  packMiddle({QStringLiteral("  <共計3項, 3份>")}) +
                  packTail(EscPosBytes().big().line(padLeft(QStringLiteral("小計:260元"), 19)).normal()));
}

TEST_P(PackSlip, DineInOrderWithoutTakeAwayItemsPrintsNothing) {
    addOrder(QStringLiteral("A07"), 2, 7);
    addItem(
        ItemRow(QStringLiteral("紅茶")).setPid(QStringLiteral("A07-1")).setServType(QStringLiteral("內用")));
    // No take-away item: the call reports false and not a byte is sent.
    EXPECT_FALSE(form.TM_LPTpack(QStringLiteral("A07"), QStringLiteral("1"), kTime, QStringLiteral("LPT1")));
    EXPECT_TRUE(printed().isEmpty());
    // A table with no order fails too, and its message goes to the error log checked below.
    EXPECT_FALSE(
        reported(form.TM_LPTpack(QStringLiteral("A08"), QStringLiteral("1"), kTime, QStringLiteral("LPT1"))));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("無法讀取點單資料")));
}

TEST_P(PackSlip, PortionsPerKitchenTypeWhenTheShopSumsThem) {
    // Makes the summary give portions per kitchen type instead of the single item/portion count.
    setParam(QStringLiteral("PackSumKPTYPE"), QStringLiteral("Y"));
    // Only K1 gets a description; K2 is left without one on purpose.
    run(QStringLiteral("INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('KPTYPE', 'K1', '熱食')"));
    addOrder(QStringLiteral("TO1"), 3, 0); // table 0: everything is take-away
    const QString pid = QStringLiteral("TO1-1");
    addItem(ItemRow(QStringLiteral("炒飯")).setPid(pid).setQty(2).setRefKPType(QStringLiteral("K1")));
    addItem(ItemRow(QStringLiteral("炒麵")).setPid(pid).setQty(1).setRefKPType(QStringLiteral("K1")));
    addItem(ItemRow(QStringLiteral("奶茶")).setPid(pid).setQty(3).setRefKPType(QStringLiteral("K2")));

    ASSERT_TRUE(form.TM_LPTpack(QStringLiteral("TO1"), QStringLiteral("1"), kTime, QStringLiteral("LPT1")));
    const QByteArray head = packHead(QStringLiteral("TO1"), QStringLiteral("1")) +
                            EscPosBytes()
                                .line(padRight(QStringLiteral("炒飯"), 16) + QStringLiteral("   2"))
                                .line(padRight(QStringLiteral("炒麵"), 16) + QStringLiteral("   1"))
                                .line(padRight(QStringLiteral("奶茶"), 16) + QStringLiteral("   3"))
                                .bytes();
    // The groups come in the database's order; a type without a description is "部門" + its code.
    const QString hot = QStringLiteral("  熱食 : 3份");
    // K1 sums 2 + 1 = 3 portions; K2 holds only the 3 milk teas.
    const QString other = QStringLiteral("  部門K2 : 3份");
    // No total here, since the order-total setting is not turned on in this test.
    const QByteArray inOrder = head + packMiddle({hot, other}) + packTail({});
    const QByteArray reversed = head + packMiddle({other, hot}) + packTail({});
    // Either group order passes, because the engines do not agree on the order they return.
    EXPECT_TRUE(printed() == inOrder || printed() == reversed) << ::testing::PrintToString(printed());
}

TEST_P(PackSlip, DeliveryAddressAboveArea91WhenTheShopPrintsIt) {
    // A lowercase "y" is enough to turn the address block on.
    setParam(QStringLiteral("PrintPackAddr"), QStringLiteral("y"));
    // Area 92 lies above 91 and gets the address block; area 91 does not.
    addOrder(QStringLiteral("D92"), 92, 1);
    addOrder(QStringLiteral("D91"), 91, 1);
    addItem(ItemRow(QStringLiteral("便當")).setPid(QStringLiteral("D92-1")));
    addItem(ItemRow(QStringLiteral("便當")).setPid(QStringLiteral("D91-1")));
    const QByteArray end = EscPosBytes().jobEnd(4);

    ASSERT_TRUE(form.TM_LPTpack(QStringLiteral("D92"), QStringLiteral("1"), kTime, QStringLiteral("LPT1")));
    // Without a customer row the block prints empty name and telephone and a form to fill in by
    // hand.
    const QByteArray blank =
        addressBlock(QString(), QString(),
                     QStringLiteral(" _______ 路/街\r\n      _ 段 _ 巷 _ 弄\r\n      _ 號 _ 樓 _ 室"));
    EXPECT_TRUE(printed().endsWith(EscPosBytes().line().spacing(100).bytes() + blank + end));

    // The customer is found by the table name; its two address fields are joined with a space.
    run(QStringLiteral("INSERT INTO Cust (CustName, TEL1, BillAddr1, BillAddr2) VALUES ('D92', '02-1234', "
                       "'中山路1號', '3樓')"));
    // Only the bytes of the next job are checked, not those already printed.
    const qsizetype before = printed().size();
    ASSERT_TRUE(form.TM_LPTpack(QStringLiteral("D92"), QStringLiteral("1"), kTime, QStringLiteral("LPT1")));
    EXPECT_TRUE(printed().mid(before).endsWith(
        addressBlock(QStringLiteral("D92"), QStringLiteral("02-1234"), QStringLiteral("中山路1號 3樓")) +
        end));

    const qsizetype before91 = printed().size();
    ASSERT_TRUE(form.TM_LPTpack(QStringLiteral("D91"), QStringLiteral("1"), kTime, QStringLiteral("LPT1")));
    // Area 91: the tail goes straight from the blank line to the job end, with no address.
    EXPECT_TRUE(printed().mid(before91).endsWith(EscPosBytes().line().spacing(100).bytes() + end));
}

// Runs every test above once per database engine.
INSTANTIATE_TEST_SUITE_P(Engines, PackSlip, allDbEngines(), engineName);

} // namespace
