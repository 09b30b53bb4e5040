// The order, pack and take-away slips on page printers: the operations each
// document is written with, read back from the job it was queued as.
//
// Positions follow the page printer's layout: a line of s points is
// s x 24 twips at single spacing (10 pt: 240, 14 pt: 336), scaled by the
// line-spacing percent (12 pt at 110 %: 317; 13 pt: 343; 14 pt: 370;
// 18 pt: 475). The left margin is 90 (no "TMXLT" setting).
#include "base/ProcessSettings.h"
#include "db/PrintJobTable.h"
#include "printing/RawPrintDbTest.h"
#include "printing/forms/ReceiptPrinter.h"
#include "printing/page/PageDocument.h"
#include "printing/spool/TicketMarks.h"

#include <functional>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

// The default header's table text also reads A05-1 in the expected slips, so this PID selects that
// order.
const QString kOrderPID = QStringLiteral("A05-1");
const QString kTime = QStringLiteral("12:30:15");
const QString kCounter = QStringLiteral("Counter_PDF");

// These helpers build operation texts in the form operationTexts prints them, so expectations are
// compared as plain strings.
QString table(const QString& format, const QString& body) {
    return QStringLiteral("PageTable(") + format + QStringLiteral(", ") + body + u')';
}
// The line break is written escaped, matching how a recorded PageText with CRLF reads back.
QString text(const QString& t) {
    return QStringLiteral("PageText(") + t + QStringLiteral("\\r\\n)");
}
QString line(int x1, int y1, int x2, int y2) {
    return QStringLiteral("PageLine(%1, %2, %3, %4)").arg(x1).arg(y1).arg(x2).arg(y2);
}
// The full-width rule the roll and pack slips draw, from the 90-twip margin to 3770.
QString rule(int y) {
    return line(90, y, 3770, y);
}
// Builds a one-argument setter text from a computed value, e.g. at("PageY", 3516) gives
// "PageY(3516)".
QString at(const char* name, int value) {
    return QString::fromLatin1(name) + QStringLiteral("(%1)").arg(value);
}

// Keeps, in their original order, the operations whose text starts with prefix. A prefix that
// includes a table format selects only rows of that format.
QStringList named(const QStringList& ops, const QString& prefix) {
    QStringList found;
    for (const QString& op : ops)
        if (op.startsWith(prefix)) found.append(op);
    return found;
}

// The top of an order page: frame, slip number, three header rows, column titles.
QStringList orderHead(const QString& slipNo, const QString& guests, const QString& date, int page) {
    const QString header = QStringLiteral(">850|<1150|>880|<800;");
    return {QStringLiteral("PageLineSpacing(100)"),
            QStringLiteral("PagePen(50)"),
            QStringLiteral("PageBox(90, 100, 3890, 8100)"),
            QStringLiteral("PageAlign(0)"),
            QStringLiteral("PageFontSize(14)"),
            QStringLiteral("PageY(200)"),
            text(QStringLiteral("     ") + slipNo),
            line(90, 536, 3890, 536), // below the 14-point number line
            QStringLiteral("PageAlign(6)"),
            QStringLiteral("PageFontSize(10)"),
            QStringLiteral("PageFontBold(0)"),
            QStringLiteral("PageTableBorder(0)"),
            table(header, QStringLiteral("桌 次:|A05-1|人 數:|") + guests + u';'),
            table(header, QStringLiteral("日 期:|") + date + QStringLiteral("|時 間:|12:30;")),
            table(header, QStringLiteral("服務員|S01      |頁 次:|%1;").arg(page)),
            QStringLiteral("PageY(1356)"),
            QStringLiteral("PageTableBorder(6)"),
            QStringLiteral("PageAlign(6)"),
            QStringLiteral("PageFontSize(10)"),
            table(QStringLiteral("^550|<1900|>600|<700;"), QStringLiteral("項|品   名|數量|備註;"))};
}

// The closing operations of every order page, emitted before PageNew on a break and before PageEnd
// on the last page.
const QStringList kOrderTail = {QStringLiteral("PageFontBold(0)"), QStringLiteral("PageAlign(0)"),
                                QStringLiteral("PageFontSize(10)"), QStringLiteral("PageY(7850)"),
                                QStringLiteral("PageX(140)")};

// Each item row resets border, alignment, size and bold before its table, so a row never inherits
// settings from a remark or a break.
QStringList orderRow(const QString& cells) {
    return {QStringLiteral("PageTableBorder(0)"), QStringLiteral("PageAlign(6)"),
            QStringLiteral("PageFontSize(10)"), QStringLiteral("PageFontBold(0)"),
            table(QStringLiteral("^500|<2000|>600|<700;"), cells)};
}

class PageSlip : public RawPrintDbTest {
protected:
    void SetUp() override {
        RawPrintDbTest::SetUp();
        // Stops when the base fixture skipped the test or already failed, so nothing below touches
        // an unprepared database.
        if (IsSkipped() || HasFatalFailure()) return;
        spooler.reset(); // the jobs are read back from the job table, not delivered
        // The form sees only the names in installed as printers. A test can make a configured
        // printer count as missing by naming one outside this list.
        form.setPrinterLookup([this] { return installed; });
        // The printer names for order, pack and take-away slips. Cases below overwrite them to
        // cover unset or uninstalled printers.
        setKpSetting(QStringLiteral("OPrinter"), kCounter);
        setKpSetting(QStringLiteral("PackPrinter"), QStringLiteral("Pack_PDF"));
        setKpSetting(QStringLiteral("ToGoPrinter"), QStringLiteral("ToGo_PDF"));
    }

    // The document of the job queued last, and its row.
    PageDocument lastDocument(PrintJob* row = nullptr) {
        PrintJob job;
        OpError error;
        EXPECT_TRUE(readPrintJob(shop.main, form.lastJobId(), &job, &error))
            << error.description.toStdString();
        PageDocument document;
        EXPECT_TRUE(PageDocument::fromStoredText(job.document, &document));
        if (row) *row = job;
        return document;
    }
    QStringList lastOperations() { return lastDocument().operationTexts(); }
    // Counts every queued job row, to prove that refused or abandoned slips leave none behind.
    int jobCount() { return scalar(QStringLiteral("SELECT COUNT(*) FROM PRINTJOB")).toInt(); }

    // The exact names the lookup returns. A setting differing only in letter case is treated as
    // not installed.
    QStringList installed{kCounter, QStringLiteral("Pack_PDF"), QStringLiteral("ToGo_PDF")};
    // Built from the same shop, day and queue the fixture sets up, so day-level switches changed
    // in a test reach this form.
    ReceiptPrinter form{shop.main, day, queue};
};

TEST_P(PageSlip, FortyItemsBreakBeforeTheRowPastTheLimitWithTheFrameAndHeaderOnEachPage) {
    processSettings().Calendar = QStringLiteral("CC/MM/DD"); // the date shows in the shop's style
    addHeader(HeaderRow{});
    for (int i = 1; i <= 40; ++i) {
        ItemRow item(QStringLiteral("菜%1").arg(i));
        if (i == 3) item.setRemark(QStringLiteral("少鹽"));
        addItem(item);
    }
    // This item has a different order time from kTime, so it belongs to another submission and
    // appears nowhere in the expected pages.
    addItem(ItemRow(QStringLiteral("別的")).setOrderTime(QStringLiteral("12:31:00"))); // another submission

    ASSERT_TRUE(form.PrintOrder(kOrderPID, kTime, false));
    PrintJob job;
    const PageDocument document = lastDocument(&job);

    // Rows start at 1596 and take 240 each: after 24 items and one remark the
    // position is 7596, past 7400, so item 25 opens page 2.
    const QString slipNo = QStringLiteral("點菜單號 - 0001");
    // The expected document is built in print order: one head, the rows with a break before item
    // 25, then a closing rule and the tail.
    QStringList expected{QStringLiteral("PageStart()")};
    expected += orderHead(slipNo, QStringLiteral("4"), QStringLiteral("113/01/05"), 1);
    for (int i = 1; i <= 40; ++i) {
        // The break comes before the row that would pass the limit. The tail and PageNew precede
        // the repeated head, which carries page number 2.
        if (i == 25) {
            expected += kOrderTail;
            expected += QStringLiteral("PageNew()");
            expected += orderHead(slipNo, QStringLiteral("4"), QStringLiteral("113/01/05"), 2);
        }
        expected += orderRow(QStringLiteral("%1|菜%1|1|;").arg(i));
        // A remark takes a full-width row of its own under its item and costs one 240-twip line,
        // which is why item 25 lands past 7400.
        if (i == 3) expected += table(QStringLiteral("<3800;"), QStringLiteral(" >> 少鹽;"));
    }
    expected += line(90, 1596 + 16 * 240, 3890, 1596 + 16 * 240); // 3800 wide, below the 16 rows of page 2
    expected += kOrderTail;
    expected += QStringLiteral("PageEnd()");
    EXPECT_EQ(document.operationTexts(), expected);

    EXPECT_EQ(form.SlipNoText, slipNo);
    EXPECT_EQ(form.OrderTimeHM, QStringLiteral("12:30"));
    // Printing draws exactly one slip number, so the next one is 2.
    EXPECT_EQ(nextNumber(QStringLiteral("O")), 2);
    EXPECT_EQ(job.printer, kCounter);
    EXPECT_EQ(document.device, kCounter);
    EXPECT_FALSE(document.preview);
    EXPECT_EQ(job.kind, PrintJobKind::OrderSlip);
    EXPECT_EQ(job.orderPID, kOrderPID);
    EXPECT_EQ(job.orderTime, kTime);
    EXPECT_EQ(job.state, PrintJobState::Queued);
    // The font name and margins are stored in the document's setup rather than among its
    // operations.
    EXPECT_TRUE(
        document.setup.contains(PageOperation{QStringLiteral("PageFontName"), {QStringLiteral("細明體")}}));
    EXPECT_TRUE(document.setup.contains(PageOperation{QStringLiteral("PageMargins"), {"90", "0", "0", "0"}}));
}

TEST_P(PageSlip, OrderPageGuestsComplimentaryItemsAddOnsAndCopy) {
    HeaderRow header;
    // With zero guests, the guest cell of the first header row is left empty.
    header.custTotal = 0;
    addHeader(header);
    // The expected rows show the markers: an S2 item is prefixed " -", an A1 add-on is put in
    // parentheses, and a price caption follows the name after "-".
    addItem(ItemRow(QStringLiteral("湯")).setType(QStringLiteral("S2")).setAmt(0));
    addItem(ItemRow(QStringLiteral("加蛋")).setType(QStringLiteral("A1")).setAmt(10));
    addItem(ItemRow(QStringLiteral("飯")).setPriceCap(QStringLiteral("大")).setQty(2).setAmt(60));
    // A lower-case delete mark with no amount is marked 招待 in the remark column. The upper-case
    // one on the charged item is not.
    addItem(ItemRow(QStringLiteral("小菜")).setDelMark(QStringLiteral("f")).setAmt(0));
    addItem(ItemRow(QStringLiteral("酒"))
                .setDelMark(QStringLiteral("F"))
                .setAmt(50)); // charged: not on the house

    ASSERT_TRUE(form.PrintOrder(kOrderPID, kTime, false));
    const QStringList ops = lastOperations();
    const QString items = QStringLiteral("^500|<2000|>600|<700;");
    EXPECT_EQ(named(ops, QStringLiteral("PageTable(") + items),
              (QStringList{
                  table(items, QStringLiteral("1| -湯|1|;")), table(items, QStringLiteral("2| (加蛋) |1|;")),
                  table(items, QStringLiteral("3|飯-大|2|;")), table(items, QStringLiteral("4|小菜|1|招待;")),
                  table(items, QStringLiteral("5|酒|1|;"))}));
    EXPECT_TRUE(ops.contains(
        table(QStringLiteral(">850|<1150|>880|<800;"), QStringLiteral("桌 次:|A05-1|人 數:|;"))));

    // The copy right after prints the same number and draws none.
    ASSERT_TRUE(form.PrintOrder(kOrderPID, kTime, false, QStringLiteral("Y")));
    EXPECT_TRUE(lastOperations().contains(text(QStringLiteral("     點菜單號 - 0001"))));
    EXPECT_EQ(nextNumber(QStringLiteral("O")), 2);
    ASSERT_TRUE(form.PrintOrder(kOrderPID, kTime, false));
    EXPECT_TRUE(lastOperations().contains(text(QStringLiteral("     點菜單號 - 0002"))));
}

TEST_P(PageSlip, RollOrderSlipWithAmountsTotalAndBusinessDate) {
    addHeader(HeaderRow{});
    // This setting turns on the item count paragraph and the total table at the foot of the roll
    // slip.
    setKpSetting(QStringLiteral("chkPrintOrderTotal"), QStringLiteral("Y"));
    addItem(ItemRow(QStringLiteral("咖啡"))
                .setType(QStringLiteral("S2"))
                .setPriceCap(QStringLiteral("大"))
                .setQty(2)
                .setAmt(160.7));
    addItem(ItemRow(QStringLiteral("蛋糕")).setAmt(120).setRemark(QStringLiteral("加熱")));
    addItem(ItemRow(QStringLiteral("加蛋")).setType(QStringLiteral("A1")).setAmt(10));
    addItem(ItemRow(QStringLiteral("小菜")).setDelMark(QStringLiteral("F")));

    ASSERT_TRUE(form.PrintOrderS1(kOrderPID, kTime, false));
    // The item rows' format has no alignment mark on the first column.
    const QString f = QStringLiteral("2450|>400|>800");
    // Traced: 15-point text from 200 ends at 560. Two 12-point lines at 110% (317 each) from 650
    // reach 1284, plus 50 gives 1334. Titles add 317 to reach 1651, and rows start 100 lower at
    // 1751. Five 13-point rows, the remark included, reach 3466, plus 50 gives 3516. The paragraph
    // plus 100 gives 3933, and the 14-point total plus 100 gives 4403.
    const QStringList expected{
        QStringLiteral("PageStart()"),
        QStringLiteral("PageAlign(6)"),
        QStringLiteral("PageY(200)"),
        QStringLiteral("PageX(590)"),
        QStringLiteral("PageFontName(細明體)"),
        QStringLiteral("PageFontSize(15)"),
        QStringLiteral("PageFontBold(1)"),
        text(QStringLiteral("桌次: A05-1")), // 15 pt at single spacing: to 560
        QStringLiteral("PageLineSpacing(110)"),
        QStringLiteral("PagePen(50)"),
        QStringLiteral("PageFontSize(12)"),
        QStringLiteral("PageY(650)"),
        text(QStringLiteral("點菜單號 - 0001     客數:4")),
        text(QStringLiteral("點單時間:12:30    人員:U01   ")),
        QStringLiteral("PageY(1334)"),
        rule(1334),
        QStringLiteral("PageFontBold(0)"),
        QStringLiteral("PageTableBorder(0)"),
        table(QStringLiteral("<2300|^650|>650"), QStringLiteral("      品名|數量|金額;")),
        QStringLiteral("PageFontBold(0)"),
        rule(1651),
        QStringLiteral("PageY(1751)"),
        QStringLiteral("PageAlign(6)"),
        QStringLiteral("PageFontSize(13)"),
        QStringLiteral("PageFontBold(0)"),
        table(f, QStringLiteral(" -咖啡-大|2|160.7;")),
        table(f, QStringLiteral("蛋糕|1|120;")),
        table(QStringLiteral("<3680;"), QStringLiteral(" -> 加熱;")),
        table(f, QStringLiteral(" (加蛋)|1|10;")),
        table(f, QStringLiteral("小菜|1|招待;")),
        rule(1751 + 5 * 343),
        QStringLiteral("PageFontSize(12)"),
        QStringLiteral("PageFontBold(0)"),
        at("PageY", 3516),
        QStringLiteral("PageParagraph( <共4項> )"),
        at("PageY", 3933),
        QStringLiteral("PageFontSize(14)"),
        QStringLiteral("PageFontBold(1)"),
        QStringLiteral("PageTableBorder(0)"),
        QStringLiteral("PageAlign(6)"),
        QStringLiteral("PageTable(>1800|<1600;, 點單金額:|290元;, 1)"), // whole parts: 160 + 120 + 10
        QStringLiteral("PageFontBold(1)"),
        QStringLiteral("PageAlign(6)"),
        QStringLiteral("PageFontSize(10)"),
        at("PageY", 4403),
        QStringLiteral("PageX(140)"),
        QStringLiteral("PageText(\\r\\n)"),
        QStringLiteral("PageFontBold(0)"),
        text(QStringLiteral("[2024/01/05] ")),
        QStringLiteral("PageEnd()")};
    EXPECT_EQ(lastOperations(), expected);
    EXPECT_EQ(form.pagePrinter().PageDevice(), kCounter) << "the roll slip leaves its printer as the device";

    // Without amounts: two columns, "[招待]" after the name, the total still printed.
    day.PrintOrderNoAmt = QStringLiteral("Y");
    ASSERT_TRUE(form.PrintOrderS1(kOrderPID, kTime, false));
    // Without amounts, rows use two columns. A complimentary item gets "[招待]" after its name
    // instead of an amount.
    const QString g = QStringLiteral("2650|>900");
    EXPECT_EQ(named(lastOperations(), QStringLiteral("PageTable(")),
              (QStringList{table(QStringLiteral("<2650|>900"), QStringLiteral("      品名|數量;")),
                           table(g, QStringLiteral(" -咖啡-大|2;")), table(g, QStringLiteral("蛋糕|1;")),
                           table(QStringLiteral("<3680;"), QStringLiteral(" -> 加熱;")),
                           table(g, QStringLiteral(" (加蛋)|1;")), table(g, QStringLiteral("小菜[招待]|1;")),
                           QStringLiteral("PageTable(>1800|<1600;, 點單金額:|290元;, 1)")}));
}

TEST_P(PageSlip, RollOrderSlipHeadLines) {
    HeaderRow header;
    // This remark heads the paragraph that lists the joined tables.
    header.remark = QStringLiteral("桌數:3");
    addHeader(header);
    for (const auto& [name, no] :
         {std::pair{QStringLiteral("T03"), 3}, std::pair{QStringLiteral("T02"), 2}}) {
        HeaderRow joined;
        joined.pid = name + QStringLiteral("-1");
        joined.tblName = name;
        joined.tblNo = no;
        joined.remark = QStringLiteral("同:A05");
        addHeader(joined);
    }
    addItem(ItemRow(QStringLiteral("咖啡")).setAmt(80));
    // A second submission with its own order time. It shows only when the slip is printed as a
    // reprint with an empty time.
    addItem(ItemRow(QStringLiteral("茶")).setOrderTime(QStringLiteral("12:00:00")));

    struct Case {
        const char* noSeqNo;
        const char* orderTime;
        // The expected head texts for one combination of the numbering switch and the order time.
        QStringList heads; // the PageText and PageParagraph operations before the column titles
    };
    const QList<Case> cases = {
        {"N",
         "12:30:15",
         {text(QStringLiteral("桌次: A05-1")), QStringLiteral("PageParagraph(   桌數:3 /T02 /T03)"),
          text(QStringLiteral("點菜單號 - 0001     客數:4")),
          text(QStringLiteral("點單時間:12:30    人員:U01   "))}},
        {"Y",
         "12:30:15",
         {text(QStringLiteral("桌名: A05")), QStringLiteral("PageParagraph(   桌數:3 /T02 /T03)"),
          text(QStringLiteral(" 客 數: 4")), text(QStringLiteral(" 人 員: U01   "))}},
        // The whole order as a reprint: no number drawn, no time.
        {"N",
         "",
         {text(QStringLiteral("桌次: A05-1")), QStringLiteral("PageParagraph(   桌數:3 /T02 /T03)"),
          text(QStringLiteral("A05-1 補印明細     客數:4")),
          text(QStringLiteral("點單時間:  -      人員:U01   "))}},
    };
    // This setting adds the closing " [桌次:A05-1]" paragraph that every case checks.
    setKpSetting(QStringLiteral("chkPrintTableAgain"), QStringLiteral("Y"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.noSeqNo) + " " + c.orderTime);
        setKpSetting(QStringLiteral("chkNoSeqNo"), QString::fromLatin1(c.noSeqNo));
        ASSERT_TRUE(form.PrintOrderS1(kOrderPID, QString::fromLatin1(c.orderTime), false));
        const QStringList ops = lastOperations();
        // Everything before the column-title table counts as the head. The assertion requires that
        // table to be present and not first.
        const qsizetype titles =
            ops.indexOf(table(QStringLiteral("<2300|^650|>650"), QStringLiteral("      品名|數量|金額;")));
        ASSERT_GT(titles, 0);
        QStringList heads;
        for (const QString& op : ops.mid(0, titles))
            if (op.startsWith(QStringLiteral("PageText(")) || op.startsWith(QStringLiteral("PageParagraph(")))
                heads.append(op);
        EXPECT_EQ(heads, c.heads);
        EXPECT_TRUE(ops.contains(QStringLiteral("PageParagraph( [桌次:A05-1])")));
        const QStringList rows = named(ops, QStringLiteral("PageTable(2450"));
        // An empty order time prints the whole order, one row for each submission. Otherwise only
        // the current submission's coffee row is printed.
        EXPECT_EQ(rows.size(), c.orderTime[0] ? 1 : 2) << "a reprint lists every submission";
    }
    // The last case was the reprint, so the form keeps its reprint label as the slip text.
    EXPECT_EQ(form.SlipNoText, QStringLiteral("A05-1 補印明細"));
    // Only the first case draws a number. With chkNoSeqNo "Y" and with the reprint, none is drawn,
    // so the next number is 3.
    EXPECT_EQ(nextNumber(QStringLiteral("O")), 3) << "numbers drawn for the two new prints only";
}

TEST_P(PageSlip, RollOrderSlipListAllSeparatorOnlyBetweenSubmissions) {
    // With every submission listed, a double rule separates the earlier submission from the
    // current one.
    setKpSetting(QStringLiteral("chkPrintOrderListAll"), QStringLiteral("Y"));
    addHeader(HeaderRow{});
    addItem(ItemRow(QStringLiteral("咖啡")).setOrderTime(QStringLiteral("12:00:00")));
    addItem(ItemRow(QStringLiteral("茶")).setOrderTime(QStringLiteral("12:00:00")));
    addItem(ItemRow(QStringLiteral("蛋糕")));
    addItem(ItemRow(QStringLiteral("派")));

    ASSERT_TRUE(form.PrintOrderS1(kOrderPID, kTime, false));
    QStringList ops = lastOperations();
    const QString f = QStringLiteral("2450|>400|>800");
    // The cake is the first row of the current submission. The four operations before it must be
    // the separator, and the one before those the last earlier row.
    const qsizetype cake = ops.indexOf(table(f, QStringLiteral("蛋糕|1|0;")));
    ASSERT_GT(cake, 4);
    EXPECT_TRUE(ops[cake - 5].startsWith(table(f, QStringLiteral("茶|1|0;"))));
    // Two rules 30 twips apart, then 100 twips down to the current submission.
    const int y = ops[cake - 4].section(u',', 1, 1).trimmed().toInt();
    EXPECT_EQ(ops.mid(cake - 4, 4),
              (QStringList{rule(y), at("PageY", y + 30), rule(y + 30), at("PageY", y + 130)}));
    // Three lines on every roll slip plus the separator's two.
    EXPECT_EQ(named(ops, QStringLiteral("PageLine(")).size(), 3 + 2);

    // Only the current submission on the order: nothing to separate.
    run(QStringLiteral("DELETE FROM ORDERI WHERE OrderTime = '12:00:00'"));
    ASSERT_TRUE(form.PrintOrderS1(kOrderPID, kTime, false));
    ops = lastOperations();
    EXPECT_EQ(named(ops, QStringLiteral("PageLine(")).size(), 3);
    EXPECT_EQ(named(ops, QStringLiteral("PageTable(2450")).size(), 2);
}

TEST_P(PageSlip, ARequestInTheSameSecondAsAnotherStartsOrListsItsOwnItems) {
    setKpSetting(QStringLiteral("chkPrintOrderListAll"), QStringLiteral("Y"));
    addHeader(HeaderRow{});
    addItem(ItemRow(QStringLiteral("咖啡")).setOrderTime(QStringLiteral("12:00:00")));
    // The cake and pie form one request. The later tea restarts ListNo at 1 within the same order
    // time.
    addItem(ItemRow(QStringLiteral("蛋糕"))); // a request ...
    addItem(ItemRow(QStringLiteral("派")));
    ItemRow later(QStringLiteral("茶")); // ... and another in the same second, its ListNo from 1 again
    later.listNo = 1;
    addItem(later);
    // Selects the tea row as the request being printed, so the form can tell it apart from the
    // cake and pie despite the shared time.
    const RequestItems second = requestRows({QStringLiteral("茶")});

    // Every submission listed: the rules come before the later request's first row.
    ASSERT_TRUE(form.PrintOrderS1(kOrderPID, kTime, false, QString(), second));
    QStringList ops = lastOperations();
    const QString f = QStringLiteral("2450|>400|>800");
    const qsizetype tea = ops.indexOf(table(f, QStringLiteral("茶|1|0;")));
    ASSERT_GT(tea, 4);
    EXPECT_TRUE(ops[tea - 5].startsWith(table(f, QStringLiteral("派|1|0;"))));
    const int y = ops[tea - 4].section(u',', 1, 1).trimmed().toInt();
    EXPECT_EQ(ops.mid(tea - 4, 4),
              (QStringList{rule(y), at("PageY", y + 30), rule(y + 30), at("PageY", y + 130)}));
    EXPECT_EQ(named(ops, QStringLiteral("PageLine(")).size(), 3 + 2);

    // Its own submission only, on either layout: the request's items.
    setKpSetting(QStringLiteral("chkPrintOrderListAll"), QString());
    // A second form is used for this part, with the same printer list as the fixture's.
    ReceiptPrinter ownOnly{shop.main, day, queue};
    ownOnly.setPrinterLookup([this] { return installed; });
    // The roll slip and the order page are both checked, since each must limit itself to the
    // request's rows.
    const std::function<PrintOutcome()> prints[] = {
        [&] { return ownOnly.PrintOrderS1(kOrderPID, kTime, false, QString(), second); },
        [&] { return ownOnly.PrintOrder(kOrderPID, kTime, false, QString(), second); }};
    for (const auto& print : prints) {
        ASSERT_TRUE(print());
        PrintJob job;
        OpError error;
        ASSERT_TRUE(readPrintJob(shop.main, ownOnly.lastJobId(), &job, &error));
        PageDocument document;
        ASSERT_TRUE(PageDocument::fromStoredText(job.document, &document));
        const QString text = document.operationTexts().join(u'\n');
        EXPECT_TRUE(text.contains(QStringLiteral("茶|1"))) << text.toStdString();
        // None of the other items may appear anywhere in the document, on either layout.
        for (const QString& other : {QStringLiteral("咖啡"), QStringLiteral("蛋糕"), QStringLiteral("派")})
            EXPECT_FALSE(text.contains(other)) << other.toStdString();
    }
}

TEST_P(PageSlip, RollOrderSlipDashRowDrawsAShortLineAndHiddenRowsVanish) {
    addHeader(HeaderRow{});
    addItem(ItemRow(QStringLiteral("咖啡")).setAmt(80));
    // A name made only of dashes prints as a short line to x 3000 instead of a row.
    addItem(ItemRow(QStringLiteral("------")).setAmt(5));
    // The expected operations go straight from the short line to the tea, so this row prints
    // nothing.
    addItem(ItemRow(QStringLiteral("備註-.")).setAmt(7));
    addItem(ItemRow(QStringLiteral("茶")).setAmt(40));
    setKpSetting(QStringLiteral("chkPrintOrderTotal"), QStringLiteral("Y"));

    ASSERT_TRUE(form.PrintOrderS1(kOrderPID, kTime, false));
    const QStringList ops = lastOperations();
    const QString f = QStringLiteral("2450|>400|>800");
    const qsizetype coffee = ops.indexOf(table(f, QStringLiteral("咖啡|1|80;")));
    ASSERT_GE(coffee, 0);
    // The coffee row ends at 1751 + 343; the line is 100 below, 200 above the tea.
    EXPECT_EQ(ops.mid(coffee, 5), (QStringList{table(f, QStringLiteral("咖啡|1|80;")), at("PageY", 2194),
                                               line(90, 2194, 3000, 2194), at("PageY", 2394),
                                               table(f, QStringLiteral("茶|1|40;"))}));
    // Only two items are counted, and the total is 80 + 40 = 120. The amounts of the dash row and
    // the hidden row (5 and 7) are left out.
    EXPECT_TRUE(ops.contains(QStringLiteral("PageParagraph( <共2項> )")));
    EXPECT_TRUE(ops.contains(QStringLiteral("PageTable(>1800|<1600;, 點單金額:|120元;, 1)")));
}

TEST_P(PageSlip, PackSlipOfADeliveryOrderWithoutCustomer) {
    HeaderRow header;
    header.pid = QStringLiteral("D92-1");
    header.tblName = QStringLiteral("D92");
    header.areaNo = 92; // delivery: every item is packed
    addHeader(header);
    // A lower-case "y" still turns on the customer block for this delivery order.
    setParam(QStringLiteral("PrintPackAddr"), QStringLiteral("y"));
    setKpSetting(QStringLiteral("chkPrintOrderTotal"), QStringLiteral("Y"));
    const QString pid = QStringLiteral("D92-1");
    addItem(ItemRow(QStringLiteral("套餐")).setPid(pid).setType(QStringLiteral("S1")).setAmt(100));
    addItem(ItemRow(QStringLiteral("湯")).setPid(pid).setType(QStringLiteral("S2")));
    addItem(ItemRow(QStringLiteral("加蛋")).setPid(pid).setType(QStringLiteral("A1")).setQty(2).setAmt(20));
    addItem(ItemRow(QStringLiteral("紙袋")).setPid(pid).setType(QStringLiteral("T1")).setAmt(5));
    addItem(ItemRow(QStringLiteral("便當"))
                .setPid(pid)
                .setPriceCap(QStringLiteral("大"))
                .setRemark(QStringLiteral("不要辣"))
                .setQty(3)
                .setAmt(240.5));

    ASSERT_TRUE(form.PrintPack(QStringLiteral("D92"), QStringLiteral("1"), kTime, true));
    PrintJob job;
    const PageDocument document = lastDocument(&job);
    const QString cols = QStringLiteral("<2700|>900");
    // Traced with 110% spacing: the 18-point number line (475) from 470 plus 100 gives 1045. The
    // 12-point time line (317) plus 50 gives 1412. The titles add 317 to reach 1729, and rows
    // start 100 lower at 1829.
    QStringList expected{QStringLiteral("PageStart()"),
                         QStringLiteral("PagePen(50)"),
                         QStringLiteral("PageLineSpacing(110)"),
                         QStringLiteral("PageAlign(6)"),
                         QStringLiteral("PageX(500)"),
                         QStringLiteral("PageFontSize(14)"),
                         text(QStringLiteral("  <打包單>   ")),
                         QStringLiteral("PageX(290)"),
                         at("PageY", 470),
                         QStringLiteral("PageFontBold(1)"),
                         QStringLiteral("PageFontSize(18)"),
                         text(QStringLiteral("D92 - 1")),
                         QStringLiteral("PageX(140)"),
                         at("PageY", 1045),
                         QStringLiteral("PageFontBold(0)"),
                         QStringLiteral("PageFontSize(12)"),
                         text(QStringLiteral("點單時間:12:30     客數:4")),
                         at("PageY", 1412),
                         rule(1412),
                         QStringLiteral("PageLineSpacing(110)"),
                         QStringLiteral("PagePen(70)"),
                         QStringLiteral("PageTableBorder(0)"),
                         table(cols, QStringLiteral("      品名|數量;")),
                         QStringLiteral("PageFontBold(0)"),
                         rule(1729),
                         at("PageY", 1829)};
    // Each packed row repeats alignment, 14-point size and plain weight before its two-column
    // table. A remark goes in brackets after the name.
    for (const char* body : {"套餐|1;", " -湯|1;", " (加蛋)|2;", " (紙袋)|1;", "便當-大 [不要辣]|3;"})
        expected += QStringList{QStringLiteral("PageAlign(6)"), QStringLiteral("PageFontSize(14)"),
                                QStringLiteral("PageFontBold(0)"), table(cols, QString::fromUtf8(body))};
    // Five 14-point rows (370 each) end at 3679, and the total starts 100 below at 3779. The
    // 14-point total plus 150 gives 4299.
    expected += QStringList{
        rule(1829 + 5 * 370),
        at("PageY", 3779),
        QStringLiteral("PageFontSize(14)"),
        QStringLiteral("PageFontBold(1)"),
        QStringLiteral("PageTableBorder(0)"),
        QStringLiteral("PageAlign(6)"),
        QStringLiteral("PageTable(>1800|<1600;, 點單金額:|366元;, 1)"), // 365.5 in the amount format
        QStringLiteral("PageFontSize(14)"),
        QStringLiteral("PageFontBold(0)"),
        at("PageY", 4299),
        text(QStringLiteral(" <共5項, 7份> ")), // the take-away bag is no portion
        QStringLiteral("PageParagraph(客戶：)"),
        QStringLiteral("PageParagraph(電話：)"),
        QStringLiteral("PageParagraph(地址： )"),
        QStringLiteral("PageParagraph(.)"),
        QStringLiteral("PageEnd()")};
    EXPECT_EQ(document.operationTexts(), expected);
    EXPECT_FALSE(document.preview) << "only the cashier program previews pack slips";
    EXPECT_EQ(job.printer, QStringLiteral("Pack_PDF"));
    EXPECT_EQ(job.kind, PrintJobKind::PackSlip);
    EXPECT_EQ(job.orderPID, pid);

    // A known customer fills the block.
    run(QStringLiteral("INSERT INTO Cust (CustName, TEL1, BillAddr1, BillAddr2) VALUES ('D92', '02-1234', "
                       "'中山路1號', '2樓')"));
    ASSERT_TRUE(form.PrintPack(QStringLiteral("D92"), QStringLiteral("1"), kTime, false));
    EXPECT_EQ(named(lastOperations(), QStringLiteral("PageParagraph(")),
              (QStringList{
                  QStringLiteral("PageParagraph(客戶：D92)"), QStringLiteral("PageParagraph(電話：02-1234)"),
                  QStringLiteral("PageParagraph(地址：中山路1號 2樓)"), QStringLiteral("PageParagraph(.)")}));
}

TEST_P(PageSlip, PackSlipOfADineInOrderPacksOnlyTakeAwayItemsAndNoAddress) {
    // Even with the address switch on, a dine-in pack slip prints no customer block.
    setParam(QStringLiteral("PrintPackAddr"), QStringLiteral("Y"));
    addHeader(HeaderRow{}); // area 3, table 5
    addItem(ItemRow(QStringLiteral("咖啡")));
    addItem(ItemRow(QStringLiteral("蛋糕")).setServType(QStringLiteral("外帶")));
    ASSERT_TRUE(form.PrintPack(QStringLiteral("A05"), QStringLiteral("1"), kTime, false));
    const QStringList ops = lastOperations();
    // Skipping the column-title row leaves only the cake, the one item served as take-away.
    EXPECT_EQ(named(ops, QStringLiteral("PageTable(<2700|>900, ")).mid(1),
              QStringList{table(QStringLiteral("<2700|>900"), QStringLiteral("蛋糕|1;"))});
    EXPECT_TRUE(named(ops, QStringLiteral("PageParagraph(")).isEmpty());
}

TEST_P(PageSlip, TakeAwaySlipAndThePreviewFlagCarriedBetweenDocuments) {
    ASSERT_TRUE(form.PrintToGo(QStringLiteral("T01"), QStringLiteral("7"), kTime, true));
    PrintJob job;
    PageDocument document = lastDocument(&job);
    // Traced: the 12-point line from 300 (317) plus 50 gives 667. The next line starts at 767.
    // Each 18-point line adds 475 plus 100: 1342, then 1917.
    const QStringList expected{QStringLiteral("PageStart()"),
                               QStringLiteral("PagePen(50)"),
                               QStringLiteral("PageLineSpacing(110)"),
                               QStringLiteral("PageAlign(6)"),
                               QStringLiteral("PageX(500)"),
                               QStringLiteral("PageY(300)"),
                               QStringLiteral("PageFontSize(12)"),
                               text(QStringLiteral("<號碼單>  點單時間:12:30:15")),
                               at("PageY", 667),
                               QStringLiteral("PageX(800)"),
                               line(800, 667, 2850, 667),
                               QStringLiteral("PageX(500)"),
                               at("PageY", 767),
                               QStringLiteral("PageFontBold(1)"),
                               QStringLiteral("PageFontSize(18)"),
                               text(QStringLiteral("  T01")),
                               QStringLiteral("PageX(500)"),
                               at("PageY", 1342),
                               text(QStringLiteral("  序號: 7")),
                               QStringLiteral("PageX(500)"),
                               at("PageY", 1917),
                               QStringLiteral("PageFontSize(12)"),
                               text(QStringLiteral("  <2024/01/05>")),
                               QStringLiteral("PageEnd()")};
    EXPECT_EQ(document.operationTexts(), expected);
    EXPECT_FALSE(document.preview) << "the number slip ignores the caller's preview";
    EXPECT_EQ(job.printer, QStringLiteral("ToGo_PDF"));
    EXPECT_EQ(job.kind, PrintJobKind::TakeAwaySlip);
    EXPECT_EQ(job.orderPID, QStringLiteral("T01-7"));

    // A preview order slip leaves preview on for the documents after it,
    // and puts its printer back as the device.
    addHeader(HeaderRow{});
    addItem(ItemRow(QStringLiteral("咖啡")));
    // Previewing this order slip makes later documents previews too, even when their own calls
    // pass false.
    ASSERT_TRUE(form.PrintOrder(kOrderPID, kTime, true));
    EXPECT_TRUE(lastDocument().preview);
    EXPECT_EQ(form.StatusText, QStringLiteral("印表完成.."));
    EXPECT_EQ(form.pagePrinter().PageDevice(), QStringLiteral("ToGo_PDF"));
    // The number slip passes false here, yet its document keeps the preview flag carried over from
    // the order slip.
    ASSERT_TRUE(form.PrintToGo(QStringLiteral("T01"), QStringLiteral("8"), kTime, false));
    EXPECT_TRUE(lastDocument().preview);
    ASSERT_TRUE(form.PrintOrderS1(kOrderPID, kTime, false));
    EXPECT_TRUE(lastDocument().preview);
    EXPECT_EQ(form.StatusText, QStringLiteral("點菜單印表完成.."));
    // The pack slip switches it off (this is not the cashier program).
    addItem(ItemRow(QStringLiteral("蛋糕")).setServType(QStringLiteral("外帶")));
    // A pack slip clears the carried flag even when asked to preview, and the take-away slip after
    // it is not a preview either.
    ASSERT_TRUE(form.PrintPack(QStringLiteral("A05"), QStringLiteral("1"), kTime, true));
    EXPECT_FALSE(lastDocument().preview);
    ASSERT_TRUE(form.PrintToGo(QStringLiteral("T01"), QStringLiteral("9"), kTime, true));
    EXPECT_FALSE(lastDocument().preview);
}

TEST_P(PageSlip, RefusedDocumentsAreReportedUnderTheirLabelAndQueueNothing) {
    addHeader(HeaderRow{});
    addItem(ItemRow(QStringLiteral("咖啡")));
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<PrintOutcome()> call;
        const char* label;
        const char* message; // in the error entry; empty: no entry at all
    };
    // Settings are not restored between cases. The fourth case puts the order printer back so the
    // later cases fail only on their own condition.
    const QList<Case> cases = {
        {"no order printer set", [&] { setKpSetting(QStringLiteral("OPrinter"), QString()); },
         [&] { return form.PrintOrder(kOrderPID, kTime, false); }, "frmTM88II_PrintOrder",
         "未設定點單印表機, 無法列印"},
        {"order printer not installed",
         [&] { setKpSetting(QStringLiteral("OPrinter"), QStringLiteral("Bar_PDF")); },
         [&] { return form.PrintOrderS1(kOrderPID, kTime, false); }, "frmTM88II_PrintOrderS1",
         "沒有安裝印表機:Bar_PDF"},
        {"printer name differs in case",
         [&] { setKpSetting(QStringLiteral("OPrinter"), QStringLiteral("counter_pdf")); },
         [&] { return form.PrintOrderS1(kOrderPID, kTime, false); }, "frmTM88II_PrintOrderS1",
         "沒有安裝印表機:counter_pdf"},
        {"order page: no header", [&] { setKpSetting(QStringLiteral("OPrinter"), kCounter); },
         [&] { return form.PrintOrder(QStringLiteral("Z09-1"), kTime, false); }, "frmTM88II_PrintOrder",
         "無法讀取點單資料"},
        {"roll slip: no header", [] {},
         [&] { return form.PrintOrderS1(QStringLiteral("Z09-1"), kTime, false); }, "frmTM88II_PrintOrderS1",
         "無法讀取點單資料"},
        {"pack slip: no header", [] {},
         [&] { return form.PrintPack(QStringLiteral("Z09"), QStringLiteral("1"), kTime, false); },
         "frmTM88II_PrintPack", "無法讀取點單資料"},
        {"order page: no items", [] {},
         [&] { return form.PrintOrder(kOrderPID, QStringLiteral("09:00:00"), false); },
         "frmTM88II_PrintOrder", "無法讀取點單明細資料"},
        {"roll slip: no items", [] {},
         [&] { return form.PrintOrderS1(kOrderPID, QStringLiteral("09:00:00"), false); },
         "frmTM88II_PrintOrderS1", "無法讀取點單明細資料"},
        {"pack slip: nothing to pack", [] {},
         [&] { return form.PrintPack(QStringLiteral("A05"), QStringLiteral("1"), kTime, false); },
         "frmTM88II_PrintPack", ""},
        {"pack printer not installed",
         [&] { setKpSetting(QStringLiteral("PackPrinter"), QStringLiteral("Gone_PDF")); },
         [&] { return form.PrintPack(QStringLiteral("A05"), QStringLiteral("1"), kTime, false); },
         "frmTM88II_PrintPack", "Gone_PDF"},
        {"take-away printer not set", [&] { setKpSetting(QStringLiteral("ToGoPrinter"), QString()); },
         [&] { return form.PrintToGo(QStringLiteral("T01"), QStringLiteral("1"), kTime, false); },
         "frmTM88II_PrintToGo", "no page printer"},
    };
    // Counts are taken before each call, so every case checks only the entries its own failure
    // adds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const QString label = QString::fromLatin1(c.label);
        const int entries = errorRecordsNaming(label);
        const int all = errorRecords();
        const PrintOutcome outcome = c.call();
        // Right after the call nothing new is logged. The one expected entry appears only after
        // the outcome goes through reported.
        EXPECT_EQ(errorRecords(), all) << "the form hands its failure back and writes nothing itself";
        EXPECT_FALSE(reported(outcome));
        const QString message = QString::fromUtf8(c.message);
        EXPECT_EQ(errorRecordsNaming(label), entries + (message.isEmpty() ? 0 : 1));
        EXPECT_EQ(errorRecords(), all + (message.isEmpty() ? 0 : 1));
        if (!message.isEmpty()) {
            EXPECT_TRUE(errorLog().contains(message));
        }
    }
    // No case queues a job.
    EXPECT_EQ(jobCount(), 0);
    // No case draws a slip number either.
    EXPECT_EQ(nextNumber(QStringLiteral("O")), 1) << "no number is drawn for a slip that is not printed";
}

TEST_P(PageSlip, AFaultInsideTheDocumentAbandonsItAndTheNextStartsClean) {
    HeaderRow header;
    header.pid = QStringLiteral("D92-1");
    header.tblName = QStringLiteral("D92");
    header.areaNo = 92;
    addHeader(header);
    setParam(QStringLiteral("PrintPackAddr"), QStringLiteral("Y"));
    addItem(ItemRow(QStringLiteral("便當")).setPid(QStringLiteral("D92-1")));
    // With the customer table gone, the pack slip fails partway through its page, after the
    // document has been opened.
    run(QStringLiteral("DROP TABLE Cust")); // the address lookup fails halfway down the page

    // The failure is logged once under the pack label, and no job is queued.
    EXPECT_FALSE(reported(form.PrintPack(QStringLiteral("D92"), QStringLiteral("1"), kTime, false)));
    EXPECT_EQ(errorRecords(), 1);
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("frmTM88II_PrintPack")), 1);
    EXPECT_EQ(jobCount(), 0);
    // The abandoned document must be closed, or the next slip would be drawn into it.
    EXPECT_FALSE(form.pagePrinter().isDocumentOpen());

    // The next slip starts with a single PageStart and carries none of the abandoned pack slip's
    // table rows.
    ASSERT_TRUE(form.PrintToGo(QStringLiteral("T01"), QStringLiteral("7"), kTime, false));
    const QStringList ops = lastOperations();
    EXPECT_EQ(ops.first(), QStringLiteral("PageStart()"));
    EXPECT_EQ(ops.count(QStringLiteral("PageStart()")), 1);
    EXPECT_TRUE(named(ops, QStringLiteral("PageTable(")).isEmpty());
}

TEST_P(PageSlip, FailedNumberingPrintsZeroAndLeavesAnAuditRow) {
    addHeader(HeaderRow{});
    addItem(ItemRow(QStringLiteral("咖啡")));
    // Without the numbering table, the slip still prints, with number 0000.
    run(QStringLiteral("DROP TABLE xxNO"));
    ASSERT_TRUE(form.PrintOrder(kOrderPID, kTime, false));
    EXPECT_TRUE(lastOperations().contains(text(QStringLiteral("     點菜單號 - 0000"))));
    // The numbering failure leaves exactly one row with this message in the application log.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM xxAPLOG WHERE LogMsg = '點單自動跳號錯誤:20240105'")),
        QStringLiteral("1"));
}

// Each test runs once on SQLite and once on PostgreSQL, named by engineName.
INSTANTIATE_TEST_SUITE_P(Engines, PageSlip, ::testing::Values(DbEngine::SQLite, DbEngine::PostgreSQL),
                         engineName);

} // namespace
