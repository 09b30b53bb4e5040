/*
 * Tests the kitchen forms of SlipPrinter: the kitchen ticket from PrintKPort, the item slips it
 * can add, and the kitchen list from Print_KList. With the spooler stopped, each job's stored page
 * document is read back as operation texts, which hasRun matches as unbroken runs with optional
 * prefix patterns. Tests also check the numbers taken from xxNO and the KPMark and KSMark columns
 * written on ORDERI rows. They check how clearFailedTicketMarks and restoreTicketMarks undo and
 * redo those marks job by job. Every suite runs on each engine from allDbEngines.
 */
#include "printing/forms/SlipPrinter.h"
#include "db/PrintJobTable.h"
#include "db/SqlLiterals.h"
#include "printing/RawPrintDbTest.h"
#include "printing/page/PageDocument.h"
#include "printing/spool/PrintJobQueue.h"
#include "printing/spool/TicketMarks.h"

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

const QString kOrderPID = QStringLiteral("A05-1");
const QString kTime = QStringLiteral("12:30:15");
const QString kPrinter = QStringLiteral("KITCHEN1");
const QString kListPrinter = QStringLiteral("LIST1");
// kBell is the first operation of a bell. OneBellPerCall counts a ring only when PageText(C)
// follows it.
const QString kBell = QStringLiteral("PageFontName(control)");

// True when expected appears in ops as one unbroken run. An expected entry
// with a "*" matches any operation that begins with the text before it.
bool hasRun(const QStringList& ops, const QStringList& expected) {
    // Only the text before the first star is compared, so PageLine(0, * matches any operation
    // starting with PageLine(0, .
    auto matches = [](const QString& op, const QString& want) {
        const qsizetype star = want.indexOf(QLatin1Char('*'));
        return star < 0 ? op == want : op.startsWith(want.left(star));
    };
    // Every start where the whole expected list still fits is tried. An empty expected list
    // matches at start 0, and a list longer than ops matches nowhere.
    for (qsizetype start = 0; start + expected.size() <= ops.size(); ++start) {
        bool all = true;
        for (qsizetype i = 0; i < expected.size() && all; ++i)
            all = matches(ops[start + i], expected[i]);
        if (all) return true;
    }
    return false;
}

QString opsText(const QStringList& ops) {
    return ops.join(QLatin1Char('\n'));
}

// On failure the macro prints every operation, one per line, so the missing run can be found.
#define EXPECT_RUN(ops, ...)                                                                                 \
    EXPECT_TRUE(hasRun((ops), QStringList{__VA_ARGS__})) << "in:\n" << opsText(ops).toStdString()

// The page documents the form composes, read back from the job table (no
// spooler runs: the jobs stay queued as the form stored them).
class SlipPrinterDbTest : public RawPrintDbTest {
protected:
    void SetUp() override {
        RawPrintDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The wake-up is dropped first, so queuing a job no longer touches the spooler that is
        // destroyed next.
        queue.setWakeUp({});
        spooler.reset();
        // Every test starts with the default open header A05-1 on area 3, table 5, with 4
        // customers.
        addHeader(HeaderRow{});
    }

    std::unique_ptr<SlipPrinter> newForm() {
        auto form = std::make_unique<SlipPrinter>(shop.main, day, queue);
        // Only these two names count as installed printers. A name missing from the list, even one
        // differing only in letter case, is refused.
        form->setPrinterLookup([] { return QStringList{kPrinter, kListPrinter}; });
        return form;
    }

    QList<PrintJob> jobs() {
        QList<PrintJob> list;
        OpError error;
        EXPECT_TRUE(listPrintJobs(shop.main, localPrintServerId(), true, true, &list, &error))
            << error.description.toStdString();
        return list;
    }
    // Tests index the list in queuing order, so jobsSince(n) gives every job queued after the
    // first n.
    QList<PrintJob> jobsSince(qsizetype from) { return jobs().mid(from); }

    static QStringList opsOf(const PrintJob& job) {
        PageDocument document;
        EXPECT_TRUE(PageDocument::fromStoredText(job.document, &document));
        return document.operationTexts();
    }

    // The order time narrows the match because several tests add the same dish name again at later
    // times.
    QString itemField(const QString& field, const QString& itemName, const QString& orderTime = kTime) {
        return scalar(QStringLiteral("SELECT ") + field + QStringLiteral(" FROM ORDERI WHERE ItemName = ") +
                      QuotStr(itemName) + QStringLiteral(" AND OrderTime = ") + QuotStr(orderTime));
    }
    // Unlike RawPrintDbTest::nextNumber this also filters on NoType, so KPLIST and KPITEM counters
    // are checked apart. No row gives 1.
    int numberNext(const QString& noType, const QString& noCode) {
        const QString next = scalar(QStringLiteral("SELECT NoNext FROM xxNO WHERE NoType = ") +
                                    QuotStr(noType) + QStringLiteral(" AND NoCode = ") + QuotStr(noCode) +
                                    QStringLiteral(" AND NoBy = '20240105'"));
        return next == QLatin1String("<no row>") ? 1 : next.toInt();
    }
    // setParam only inserts, so a value that changes between cases has its old rows deleted first.
    void replaceParam(const QString& id, const QString& value) {
        run(QStringLiteral("DELETE FROM xxPARAM WHERE ParamID = ") + QuotStr(id));
        setParam(id, value);
    }
    ItemRow item(const QString& name, const QString& orderTime = kTime) {
        // Items get the kitchen type K1 and, unless told otherwise, the shared order time
        // 12:30:15.
        return ItemRow(name).setRefKPType(QStringLiteral("K1")).setOrderTime(orderTime);
    }
};

// Three names for one fixture, grouping the ticket, slip and list tests into separate instantiated
// suites.
class SlipPrinterTicket : public SlipPrinterDbTest {};
class SlipPrinterSlips : public SlipPrinterDbTest {};
class SlipPrinterList : public SlipPrinterDbTest {};

// --- load

TEST_P(SlipPrinterTicket, LoadKeepsLineSpacingWithinRangeAndReadsLayoutAndItemSize) {
    // A KPortLP from 100 to 200 is kept, while 99, 201 and an empty setting fall back to 110.
    const struct {
        QString kportLP;
        int percent;
    } cases[] = {{QStringLiteral("100"), 100},
                 {QStringLiteral("200"), 200},
                 {QStringLiteral("99"), 110},
                 {QStringLiteral("201"), 110},
                 {QString(), 110},
                 {QStringLiteral("150"), 150}};
    for (const auto& c : cases) {
        setKpSetting(QStringLiteral("KPortLP"), c.kportLP);
        auto form = newForm();
        form->ensureLoaded();
        EXPECT_EQ(form->LineSpacingPercent, c.percent) << c.kportLP.toStdString();
        EXPECT_EQ(form->ItemFontSize, 14) << "no KPFontSize parameter";
        EXPECT_EQ(form->KPortFORM, QString());
        EXPECT_EQ(form->LeftMargin, 90);
        EXPECT_EQ(form->KPLongSize, QStringLiteral("N"));
    }

    // A KPortFORM setting of Y is read as the ORDER layout, and KPFontSize 16 sets the item font.
    setKpSetting(QStringLiteral("KPortFORM"), QStringLiteral("Y"));
    setParam(QStringLiteral("KPFontSize"), QStringLiteral("16"));
    auto order = newForm();
    order->ensureLoaded();
    EXPECT_EQ(order->KPortFORM, QStringLiteral("ORDER"));
    EXPECT_EQ(order->ItemFontSize, 16);

    // A lower-case y is enough to turn KPAlertQty on.
    setParam(QStringLiteral("KPAlertQty"), QStringLiteral("y"));
    auto alert = newForm();
    alert->ensureLoaded();
    EXPECT_EQ(alert->KPortFORM, QStringLiteral("KPAlertQty")) << "the parameter wins over the setting";
}

// --- kitchen ticket

TEST_P(SlipPrinterTicket, FirstPrintThenReprintAndTheAkKaException) {
    // K1's ticket heading shows its KPTYPE description, while AK and KA have none and show the
    // code itself.
    run(QStringLiteral("INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('KPTYPE', 'K1', '熱炒')"));
    const struct {
        QString refKPType;
        QString name;
        QString reprintWord;
    } cases[] = {{QStringLiteral("K1"), QStringLiteral("熱炒"), QStringLiteral("補印單-")},
                 {QStringLiteral("AK"), QStringLiteral("AK"), QStringLiteral("出菜單-")},
                 {QStringLiteral("KA"), QStringLiteral("KA"), QStringLiteral("出菜單-")}};
    int expectedNumber = 0;
    // Each case adds one item at its own time, from 12:31:00 to 12:33:00, and takes the next
    // KPLIST number, so the cases expect 0001, 0002 and 0003 in turn.
    for (const auto& c : cases) {
        ++expectedNumber;
        const QString time = QStringLiteral("12:3%1:00").arg(expectedNumber);
        addItem(ItemRow(QStringLiteral("牛肉麵")).setRefKPType(c.refKPType).setOrderTime(time).setQty(2));
        auto form = newForm();
        const QString number = QStringLiteral("000%1").arg(expectedNumber);

        const qsizetype before = jobs().size();
        // The fifth argument Y asks for the ticket and the sixth N asks for no item slips, so
        // exactly one job is queued.
        ASSERT_TRUE(form->PrintKPort(kOrderPID, time, QStringLiteral("PK"), kPrinter, QStringLiteral("Y"),
                                     QStringLiteral("N"), false));
        EXPECT_EQ(form->KPortSlipNo, expectedNumber);
        QList<PrintJob> made = jobsSince(before);
        ASSERT_EQ(made.size(), 1);
        EXPECT_EQ(made[0].kind, PrintJobKind::PageKitchenTicket);
        EXPECT_EQ(made[0].printer, kPrinter);
        EXPECT_EQ(made[0].ticketMark, number);
        // The heading line is the printer name padded with spaces, then the kitchen name, the
        // ticket word and the four-digit number.
        EXPECT_RUN(opsOf(made[0]), QStringLiteral("PageFontName(Arial)"), QStringLiteral("PageFontSize(13)"),
                   QStringLiteral("PageFontBold(0)"),
                   QStringLiteral("PageText(KITCHEN1     ") + c.name + QStringLiteral("出菜單-") + number +
                       QStringLiteral("\\r\\n)"),
                   QStringLiteral("PageLine(0, *"));
        EXPECT_EQ(itemField(QStringLiteral("KPMark"), QStringLiteral("牛肉麵"), time), number)
            << "the items carry the ticket's number once it is queued";

        // Marked: printed again under its number, no new number taken.
        ASSERT_TRUE(form->PrintKPort(kOrderPID, time, QStringLiteral("PK"), kPrinter, QStringLiteral("Y"),
                                     QStringLiteral("N"), false));
        EXPECT_EQ(form->KPortSlipNo, expectedNumber);
        // The KPLIST counter stands one past this case's number, so the reprint took none.
        EXPECT_EQ(numberNext(QStringLiteral("KPLIST"), QStringLiteral("PK")), expectedNumber + 1);
        made = jobsSince(before);
        ASSERT_EQ(made.size(), 2);
        EXPECT_TRUE(made[1].ticketMark.isEmpty()) << "a reprint owns no marks";
        // For K1 a reprint uses a different heading word from the first print, while AK and KA
        // keep the first print's word.
        EXPECT_RUN(opsOf(made[1]), QStringLiteral("PageText(KITCHEN1     ") + c.name + c.reprintWord +
                                       number + QStringLiteral("\\r\\n)"));
    }
}

// The two requests share order and time, and the later one restarts ListNo at 1, so only the RNo
// ranges passed as RequestItems can tell them apart.
TEST_P(SlipPrinterTicket, TwoRequestsInOneSecondEachPrintOnlyTheirOwnItems) {
    setKpSetting(QStringLiteral("OPrinter2"), kListPrinter);
    addItem(item(QStringLiteral("炒飯")));
    addItem(item(QStringLiteral("湯麵")));
    ItemRow later = item(QStringLiteral("水餃")); // a second request in the same second,
    later.listNo = 1;                             // its ListNo from 1 again
    addItem(later);
    const RequestItems first = requestRows({QStringLiteral("炒飯"), QStringLiteral("湯麵")});
    const RequestItems second = requestRows({QStringLiteral("水餃")});
    auto form = newForm();
    ASSERT_TRUE(form->PrintKPort(kOrderPID, kTime, QStringLiteral("PK"), kPrinter, QStringLiteral("Y"),
                                 QStringLiteral("Y"), false, first));
    EXPECT_EQ(form->KPortSlipNo, 1);
    // This count divides the job list: jobs before it belong to the first request, and jobs after
    // it to the second, including the kitchen list printed next.
    const qsizetype firstJobs = jobs().size();
    ASSERT_TRUE(form->PrintKPort(kOrderPID, kTime, QStringLiteral("PK"), kPrinter, QStringLiteral("Y"),
                                 QStringLiteral("Y"), false, second));
    EXPECT_EQ(form->KPortSlipNo, 2);
    // The kitchen list is printed for the second request only and must carry only its rows.
    ASSERT_TRUE(form->Print_KList(kOrderPID, kTime, second));

    // Ticket and item slips of each request: its own dishes, its own numbers.
    const struct {
        QList<PrintJob> made;
        QString number;
        QStringList own;
        QStringList other;
    } requests[] = {
        {jobs().mid(0, firstJobs),
         QStringLiteral("0001"),
         {QStringLiteral("炒飯"), QStringLiteral("湯麵")},
         {QStringLiteral("水餃")}},
        {jobs().mid(firstJobs),
         QStringLiteral("0002"),
         {QStringLiteral("水餃")},
         {QStringLiteral("炒飯"), QStringLiteral("湯麵")}},
    };
    // For each request, no job may mention another request's dish. The ticket must carry the
    // request's number without a reprint word, and the short slips together must name exactly its
    // own dishes. Every own row must hold the ticket number in KPMark and some slip number in
    // KSMark.
    for (const auto& r : requests) {
        QStringList slipDishes;
        bool ticketSeen = false;
        for (const PrintJob& job : r.made) {
            const QString text = opsText(opsOf(job));
            for (const QString& other : r.other)
                EXPECT_FALSE(text.contains(other))
                    << job.kind.toStdString() << " of " << r.number.toStdString();
            if (job.kind == PrintJobKind::PageKitchenTicket) {
                ticketSeen = true;
                EXPECT_EQ(job.ticketMark, r.number);
                EXPECT_TRUE(text.contains(QStringLiteral("出菜單-") + r.number)) << text.toStdString();
                EXPECT_FALSE(text.contains(QStringLiteral("補印單")));
                for (const QString& own : r.own)
                    EXPECT_TRUE(text.contains(own)) << own.toStdString();
            } else if (job.kind == PrintJobKind::ItemSlipShort) {
                for (const QString& own : r.own)
                    if (text.contains(own)) slipDishes << own;
            } else if (job.kind == PrintJobKind::KitchenList) {
                for (const QString& own : r.own)
                    EXPECT_TRUE(text.contains(own)) << own.toStdString();
            }
        }
        EXPECT_TRUE(ticketSeen) << r.number.toStdString();
        EXPECT_EQ(slipDishes, r.own) << r.number.toStdString();
        for (const QString& own : r.own) {
            EXPECT_EQ(itemField(QStringLiteral("KPMark"), own), r.number) << own.toStdString();
            EXPECT_FALSE(itemField(QStringLiteral("KSMark"), own).isEmpty()) << own.toStdString();
        }
    }
    EXPECT_EQ(jobs().last().kind, PrintJobKind::KitchenList);

    // Every ticket and slip failed, then all were queued again: each marks
    // again only its own request's rows.
    QStringList marks;
    for (const QString& name : {QStringLiteral("炒飯"), QStringLiteral("湯麵"), QStringLiteral("水餃")})
        marks << itemField(QStringLiteral("KPMark"), name) + u'/' + itemField(QStringLiteral("KSMark"), name);
    const QList<PrintJob> made = jobs();
    for (const PrintJob& job : made)
        ASSERT_TRUE(clearFailedTicketMarks(shop.main, job));
    // Clearing also empties the second request's slip mark, so the restore below works on emptied
    // rows.
    EXPECT_EQ(itemField(QStringLiteral("KSMark"), QStringLiteral("水餃")), QString());
    for (const PrintJob& job : made)
        ASSERT_TRUE(restoreTicketMarks(shop.main, job));
    QStringList restored;
    for (const QString& name : {QStringLiteral("炒飯"), QStringLiteral("湯麵"), QStringLiteral("水餃")})
        restored << itemField(QStringLiteral("KPMark"), name) + u'/' +
                        itemField(QStringLiteral("KSMark"), name);
    // Restoring each job puts back exactly the marks it had, and no row takes another request's
    // number.
    EXPECT_EQ(restored, marks);
}

TEST_P(SlipPrinterTicket, FailedTicketLeavesItsItemsUnmarked) {
    addItem(item(QStringLiteral("炒飯")));
    auto form = newForm();
    ASSERT_TRUE(form->PrintKPort(kOrderPID, kTime, QStringLiteral("PK"), kPrinter, QStringLiteral("Y"),
                                 QStringLiteral("N"), false));
    // Only a ticket was asked for, so the last job is that ticket.
    const PrintJob job = jobs().last();
    EXPECT_EQ(itemField(QStringLiteral("KPMark"), QStringLiteral("炒飯")), QStringLiteral("0001"));
    ASSERT_TRUE(clearFailedTicketMarks(shop.main, job));
    EXPECT_EQ(itemField(QStringLiteral("KPMark"), QStringLiteral("炒飯")), QString());
    // A kitchen ticket's label is the name of the routine that made it.
    EXPECT_EQ(printJobLabel(job.kind), QStringLiteral("PrintKPort"));
}

TEST_P(SlipPrinterTicket, NothingPrintedStillTakesTheNumberAndNoRowsTakeNone) {
    addItem(item(QStringLiteral("炒飯")));
    auto form = newForm();
    // With neither ticket nor slips asked for, no job is queued, yet a number is still taken.
    ASSERT_TRUE(form->PrintKPort(kOrderPID, kTime, QStringLiteral("PK"), kPrinter, QStringLiteral("N"),
                                 QStringLiteral("N"), false));
    EXPECT_EQ(form->KPortSlipNo, 1);
    EXPECT_TRUE(jobs().isEmpty());

    // Set to 7 so that an unchanged value shows no number was taken. 09:00:00 has no rows, and the
    // counter stays at 2 from the first call.
    form->KPortSlipNo = 7;
    ASSERT_TRUE(form->PrintKPort(kOrderPID, QStringLiteral("09:00:00"), QStringLiteral("PK"), kPrinter,
                                 QStringLiteral("Y"), QStringLiteral("Y"), false));
    EXPECT_EQ(form->KPortSlipNo, 7) << "no rows: the last number stays";
    EXPECT_EQ(numberNext(QStringLiteral("KPLIST"), QStringLiteral("PK")), 2);
    EXPECT_TRUE(jobs().isEmpty());
}

TEST_P(SlipPrinterTicket, MissingPrinterOrHeaderPrintsNothing) {
    addItem(item(QStringLiteral("炒飯")));
    auto form = newForm();
    // An empty printer name fails before any number or job is taken, and the trace line may end in
    // CR LF or LF.
    EXPECT_FALSE(form->PrintKPort(kOrderPID, kTime, QStringLiteral("PK"), QString(), QStringLiteral("Y"),
                                  QStringLiteral("Y"), false));
    EXPECT_TRUE(activityTrace().contains(QStringLiteral("廚房印表機設定錯誤(pvPrinter), 無法列印:\r\n")) ||
                activityTrace().contains(QStringLiteral("廚房印表機設定錯誤(pvPrinter), 無法列印:\n")))
        << activityTrace().toStdString();
    EXPECT_FALSE(form->PrintKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("kitchen1"),
                                  QStringLiteral("Y"), QStringLiteral("Y"), false))
        << "letter case counts";
    EXPECT_TRUE(activityTrace().contains(QStringLiteral("廚房印表機尚未安裝(pvPrinter), 無法列印:kitchen1")));
    // B01-1 has no header row, which also fails with a trace line and no job.
    EXPECT_FALSE(form->PrintKPort(QStringLiteral("B01-1"), kTime, QStringLiteral("PK"), kPrinter,
                                  QStringLiteral("Y"), QStringLiteral("Y"), false));
    EXPECT_TRUE(activityTrace().contains(QStringLiteral("無法讀取點單主檔:B01-1")));
    EXPECT_TRUE(jobs().isEmpty());
    // None of the three failures took a KPLIST number.
    EXPECT_EQ(numberNext(QStringLiteral("KPLIST"), QStringLiteral("PK")), 1);
}

TEST_P(SlipPrinterTicket, ReturnedDishAndHurryUpRowsWithTheirRedNotices) {
    // Quantity -2 is a returned dish and quantity 0 is a hurry-up row. Each is framed by a red
    // notice before and a blank line after, and neither is counted, so the count shows 1 for the
    // soup alone.
    addItem(item(QStringLiteral("牛肉麵")).setQty(-2).setAmt(-480));
    addItem(item(QStringLiteral("炒飯")).setQty(0).setAmt(0));
    addItem(item(QStringLiteral("湯")).setQty(1).setAmt(50));
    auto form = newForm();
    ASSERT_TRUE(form->PrintKPort(kOrderPID, kTime, QStringLiteral("PK"), kPrinter, QStringLiteral("Y"),
                                 QStringLiteral("N"), false));
    const QStringList ops = opsOf(jobs().last());
    const QStringList blankLine{
        QStringLiteral("PageFontName(8 cpi)"),        QStringLiteral("PageFontSize(12)"),
        QStringLiteral("PageText(          \\r\\n)"), QStringLiteral("PageY(*"),
        QStringLiteral("PageFontName(Arial)"),        QStringLiteral("PageFontSize(14)")};
    const QStringList notice{QStringLiteral("PageFontName(8 cpi (RED))"), QStringLiteral("PageFontSize(12)"),
                             QStringLiteral("PageText(  ..<<通知>>.. \\r\\n)"),
                             QStringLiteral("PageFontName(Arial)"), QStringLiteral("PageFontSize(14)")};
    EXPECT_TRUE(hasRun(ops, notice + QStringList{QStringLiteral("PageTable(<3000|<650, 牛肉麵 退2份|退;)")} +
                                blankLine))
        << opsText(ops).toStdString();
    EXPECT_TRUE(
        hasRun(ops, notice + QStringList{QStringLiteral("PageTable(<3000|<650, 炒飯 0份|快;)")} + blankLine))
        << opsText(ops).toStdString();
    EXPECT_RUN(ops, QStringLiteral("PageTable(<3000|<650, 湯|1;)"), QStringLiteral("PageLine(0, *"));
    EXPECT_RUN(ops, QStringLiteral("PageParagraph(< 共1項>)"))
        << "returned and hurry-up rows are not counted";
}

// Five rows, three of them counted, since the zero-quantity and returned rows are not, so every
// layout shows a count of 3.
TEST_P(SlipPrinterTicket, OrderAndAlertQuantityLayouts) {
    addItem(item(QStringLiteral("牛肉麵")).setQty(2).setAmt(240).setRemark(QStringLiteral("少辣")));
    addItem(item(QStringLiteral("套餐")).setQty(1).setAmt(300).setPriceCap(QStringLiteral("SET")));
    addItem(item(QStringLiteral("炒飯")).setQty(0).setAmt(0));
    addItem(item(QStringLiteral("湯")).setQty(-1).setAmt(-50));
    addItem(
        item(QStringLiteral("魚")).setQty(1).setAmt(500).setPrice(500).setPriceCap(QStringLiteral("時價")));
    // The ORDER layout adds an amount column. The alert layout puts the quantity first and writes
    // 快! and 退! for the hurry-up and returned rows.
    const struct {
        QString layout;
        QString headerTable;
        QString rowSize;
        QStringList rows;
    } cases[] = {
        {QString(),
         QStringLiteral("PageTable(<3000|<650,         品名|數量;)"),
         QStringLiteral("PageFontSize(14)"),
         {QStringLiteral("PageTable(<3000|<650, 牛肉麵 -[少辣]|2;)"),
          QStringLiteral("PageTable(<3000|<650, 套餐-SET|1;)"),
          QStringLiteral("PageTable(<3000|<650, 炒飯 0份|快;)"),
          QStringLiteral("PageTable(<3000|<650, 湯 退1份|退;)"),
          QStringLiteral("PageTable(<3000|<650, 魚-時價(500)|1;)")}},
        {QStringLiteral("ORDER"),
         QStringLiteral("PageTable(<2150|^650|>850,       品名|數量|金額;)"),
         QStringLiteral("PageFontSize(13)"),
         {QStringLiteral("PageTable(2170|^570|^910, 牛肉麵 -[少辣]|2|240;)"),
          QStringLiteral("PageTable(2170|^570|^910, 套餐-SET|1|300;)"),
          QStringLiteral("PageTable(2170|^570|^910, 炒飯 0份|快|0;)"),
          QStringLiteral("PageTable(2170|^570|^910, 湯 退1份|退|-50;)")}},
        {QStringLiteral("KPAlertQty"),
         QStringLiteral("PageTable(<650|<3000, 數量|        品名;)"),
         QStringLiteral("PageFontSize(14)"),
         {QStringLiteral("PageTable(<650|<3000, 2|牛肉麵 <少辣>;)"),
          QStringLiteral("PageTable(<650|<3000, 1 *|SET*套餐;)"),
          QStringLiteral("PageTable(<650|<3000, 快!|炒飯 0份;)"),
          QStringLiteral("PageTable(<650|<3000, 退!|湯 退1份;)"),
          QStringLiteral("PageTable(<650|<3000, 1|時價*魚(500);)")}},
    };
    for (const auto& c : cases) {
        // Only the ORDER case sets KPortFORM to Y. The KPAlertQty parameter is inserted in the
        // last case, and nothing reads it afterwards.
        setKpSetting(QStringLiteral("KPortFORM"),
                     c.layout == QLatin1String("ORDER") ? QStringLiteral("Y") : QString());
        if (c.layout == QLatin1String("KPAlertQty"))
            setParam(QStringLiteral("KPAlertQty"), QStringLiteral("Y"));
        auto form = newForm();
        ASSERT_TRUE(form->PrintKPort(kOrderPID, kTime, QStringLiteral("PK"), kPrinter, QStringLiteral("Y"),
                                     QStringLiteral("N"), false));
        const QStringList ops = opsOf(jobs().last());
        // Between the header table and the first row, the table border goes off and bold is set to
        // 0 before the row size is applied.
        EXPECT_RUN(ops, QStringLiteral("PageFontSize(11)"), c.headerTable, QStringLiteral("PageLine(0, *"),
                   QStringLiteral("PageY(*"), QStringLiteral("PageTableBorder(0)"),
                   QStringLiteral("PageFontBold(0)"), c.rowSize);
        for (const QString& row : c.rows)
            EXPECT_TRUE(ops.contains(row)) << c.layout.toStdString() << ": " << row.toStdString();
        EXPECT_RUN(ops, QStringLiteral("PageParagraph(< 共3項>)"));
    }
}

TEST_P(SlipPrinterTicket, PageBreakSeparatorJoinedTablesAndBell) {
    // A05-1 gets a table-count remark, and A3 and A2 are linked to it by a remark naming A05.
    run(QStringLiteral("UPDATE ORDERH SET Remark = '桌數:3' WHERE OrderPID = 'A05-1'"));
    HeaderRow a3;
    a3.pid = QStringLiteral("A03-1");
    a3.tblName = QStringLiteral("A3");
    a3.tblNo = 3;
    a3.remark = QStringLiteral("同:A05");
    addHeader(a3);
    HeaderRow a2 = a3;
    a2.pid = QStringLiteral("A02-1");
    a2.tblName = QStringLiteral("A2");
    a2.tblNo = 2;
    addHeader(a2);
    addItem(item(QStringLiteral("炒飯")));
    addItem(item(QStringLiteral("---")));
    addItem(item(QStringLiteral("湯")));
    addItem(item(QStringLiteral("------")));
    addItem(item(QStringLiteral("麵")));
    auto form = newForm();
    ASSERT_TRUE(form->PrintKPort(kOrderPID, kTime, QStringLiteral("PK"), kPrinter, QStringLiteral("Y"),
                                 QStringLiteral("N"), false));
    const QStringList ops = opsOf(jobs().last());
    // The linked tables follow the remark in the heading as /A2/A3, with A2 first although A3 was
    // added first.
    EXPECT_RUN(ops, QStringLiteral("PageFontSize(11)"), QStringLiteral("PageY(*"),
               QStringLiteral("PageParagraph(    桌數:3/A2/A3)"));
    // A row of three dashes breaks the page: a continuation note, a new page, the heading marked
    // as continued, then the next dish. Six dashes only draw a line.
    EXPECT_RUN(ops, QStringLiteral("PageLine(0, *"), QStringLiteral("PageParagraph(      (續次頁))"),
               QStringLiteral("PageNew()"), QStringLiteral("PageParagraph(K1出菜單-0001  A05-1 (續))"),
               QStringLiteral("PageLine(0, *"), QStringLiteral("PageY(*"),
               QStringLiteral("PageTable(<3000|<650, 湯|1;)"));
    EXPECT_RUN(ops, QStringLiteral("PageY(*"), QStringLiteral("PageLine(0, *"), QStringLiteral("PageY(*"),
               QStringLiteral("PageTable(<3000|<650, 麵|1;)"));
    // The bell comes once, just before the count, and the count leaves out the two separator rows.
    EXPECT_RUN(ops, kBell, QStringLiteral("PageText(C)"), QStringLiteral("PageFontName(Arial)"),
               QStringLiteral("PageFontSize(11)"), QStringLiteral("PageParagraph(< 共3項>)"));
    EXPECT_EQ(ops.count(QStringLiteral("PageText(C)")), 1);
}

// --- item slips

TEST_P(SlipPrinterSlips, NumberedUnderSkAndSbWithTheMarkWrittenFirst) {
    // Slips for kitchen port PK are numbered under KPITEM code SK and those for PB under SB, each
    // counter starting from 1.
    const struct {
        QString kport;
        QString code;
        QString time;
    } cases[] = {{QStringLiteral("PK"), QStringLiteral("SK"), QStringLiteral("12:30:15")},
                 {QStringLiteral("PB"), QStringLiteral("SB"), QStringLiteral("12:40:00")}};
    for (const auto& c : cases) {
        addItem(item(QStringLiteral("炒飯"), c.time).setKport(c.kport));
        addItem(item(QStringLiteral("湯"), c.time).setKport(c.kport));
        auto form = newForm();
        const qsizetype before = jobs().size();
        // N for the ticket and Y for the slips gives two slips, so the counter moves on to 3.
        ASSERT_TRUE(form->PrintKPort(kOrderPID, c.time, c.kport, kPrinter, QStringLiteral("N"),
                                     QStringLiteral("Y"), false));
        EXPECT_EQ(numberNext(QStringLiteral("KPITEM"), c.code), 3) << c.code.toStdString();
        const QList<PrintJob> made = jobsSince(before);
        ASSERT_EQ(made.size(), 2);
        const QStringList names{QStringLiteral("炒飯"), QStringLiteral("湯")};
        for (int i = 0; i < 2; ++i) {
            const QString number = QStringLiteral("000%1").arg(i + 1);
            EXPECT_EQ(made[i].kind, PrintJobKind::ItemSlipShort);
            EXPECT_EQ(made[i].ticketMark, number);
            // The job is still waiting, and the row already carries its number.
            EXPECT_EQ(made[i].state, PrintJobState::Queued);
            EXPECT_EQ(itemField(QStringLiteral("KSMark"), names[i], c.time), number);
            // Each slip's heading shows the type, its own number and the order.
            EXPECT_RUN(opsOf(made[i]), QStringLiteral("PageText(K1-") + number + QStringLiteral("  A05-1)"));
        }

        // Printed again: under the same numbers, each with an audit row.
        ASSERT_TRUE(form->PrintKPort(kOrderPID, c.time, c.kport, kPrinter, QStringLiteral("N"),
                                     QStringLiteral("Y"), false));
        // A reprint takes no number, carries no mark, and prints each slip under the number its
        // row already holds.
        EXPECT_EQ(numberNext(QStringLiteral("KPITEM"), c.code), 3);
        const QList<PrintJob> again = jobsSince(before + 2);
        ASSERT_EQ(again.size(), 2);
        EXPECT_TRUE(again[0].ticketMark.isEmpty());
        EXPECT_RUN(opsOf(again[1]), QStringLiteral("PageText(K1-0002  A05-1)"));
        const QString rno = itemField(QStringLiteral("RNo"), QStringLiteral("湯"), c.time);
        // Each reprinted slip writes one audit row under ZEROzezUdo, whose message names the
        // order, the dish and its RNo.
        EXPECT_EQ(
            scalar(QStringLiteral("SELECT COUNT(*) FROM xxAPLOG WHERE ProgID = 'ZEROzezUdo' AND ActionID = "
                                  "'補印菜條' AND LogMsg = ") +
                   QuotStr(QStringLiteral("A05-1:湯(") + rno + u')')),
            QStringLiteral("1"));
    }
}

TEST_P(SlipPrinterSlips, ShortSlipsSkipSeparatorRowsLongSlipsDoNot) {
    for (const QString& name :
         {QStringLiteral("炒飯"), QStringLiteral("---"), QStringLiteral("------"), QStringLiteral("湯")})
        addItem(item(name));
    auto shortForm = newForm();
    // Short slips skip both separator rows, so the soup is 0002 and the separators keep no mark.
    ASSERT_TRUE(shortForm->PrintKPort(kOrderPID, kTime, QStringLiteral("PK"), kPrinter, QStringLiteral("N"),
                                      QStringLiteral("Y"), false));
    EXPECT_EQ(jobs().size(), 2);
    EXPECT_EQ(itemField(QStringLiteral("KSMark"), QStringLiteral("---")), QString());
    EXPECT_EQ(itemField(QStringLiteral("KSMark"), QStringLiteral("湯")), QStringLiteral("0002"));

    const QString later = QStringLiteral("13:00:00");
    for (const QString& name :
         {QStringLiteral("炒飯"), QStringLiteral("---"), QStringLiteral("------"), QStringLiteral("湯")})
        addItem(item(name, later));
    // With KPLongSize Y every row gets a long slip, separators included: four jobs after the first
    // two, the last showing item 4.
    setParam(QStringLiteral("KPLongSize"), QStringLiteral("Y"));
    auto longForm = newForm();
    ASSERT_TRUE(longForm->PrintKPort(kOrderPID, later, QStringLiteral("PK"), kPrinter, QStringLiteral("N"),
                                     QStringLiteral("Y"), false));
    QList<PrintJob> made = jobsSince(2);
    ASSERT_EQ(made.size(), 4);
    EXPECT_EQ(made[3].kind, PrintJobKind::ItemSlipLong);
    EXPECT_RUN(opsOf(made[3]), QStringLiteral("PageText(  第4項\\r\\n)"));
    // A long slip's foot starts no higher than the vertical limit.
    EXPECT_RUN(opsOf(made[3]), QStringLiteral("PageFontSize(12)"), QStringLiteral("PageY(2550)"),
               QStringLiteral("PageText(  <2024/01/05> 共4項)"));
    EXPECT_EQ(opsOf(made[3]).count(kBell), 0) << "long slips never ring";

    // With the ticket printed, the count on long slips is the ticket's.
    const QString third = QStringLiteral("14:00:00");
    for (const QString& name : {QStringLiteral("炒飯"), QStringLiteral("---"), QStringLiteral("湯")})
        addItem(item(name, third));
    // This time the ticket is printed too and comes first. The first slip's count is 2, the
    // ticket's, which leaves out the separator even though the separator's slip prints.
    ASSERT_TRUE(longForm->PrintKPort(kOrderPID, third, QStringLiteral("PK"), kPrinter, QStringLiteral("Y"),
                                     QStringLiteral("Y"), false));
    // Two short slips and four long ones came before, so the third call's jobs start at index 6.
    made = jobsSince(6);
    ASSERT_EQ(made.size(), 4) << "the ticket and three slips";
    EXPECT_RUN(opsOf(made[1]), QStringLiteral("PageText(  <2024/01/05> 共2項)"));
}

TEST_P(SlipPrinterSlips, RedSlipsForTakeAwayWhenSwitchedOnAndForRedAreas) {
    const struct {
        QString servType;
        QString takeOutRed;
        bool redArea;
        QString kind;
    } cases[] = {{QStringLiteral("外帶"), QStringLiteral("Y"), false, PrintJobKind::ItemSlipRed},
                 {QStringLiteral("外帶"), QStringLiteral("N"), false, PrintJobKind::ItemSlipShort},
                 {QStringLiteral("內用"), QStringLiteral("Y"), false, PrintJobKind::ItemSlipShort},
                 {QStringLiteral("內用"), QStringLiteral("N"), true, PrintJobKind::ItemSlipRed}};
    int n = 0;
    for (const auto& c : cases) {
        // Each case has its own minute, from 12:01:00 to 12:04:00, so only its own item is printed
        // and it takes number 000n.
        const QString time = QStringLiteral("12:0%1:00").arg(++n);
        replaceParam(QStringLiteral("KPTakeOutRED"), c.takeOutRed);
        if (c.redArea)
            run(QStringLiteral("INSERT INTO TBLAREA (AreaNo, AreaName, Remark) VALUES (3, 'A', 'RED')"));
        addItem(item(QStringLiteral("炒飯"), time).setServType(c.servType).setQty(2));
        auto form = newForm();
        const qsizetype before = jobs().size();
        ASSERT_TRUE(form->PrintKPort(kOrderPID, time, QStringLiteral("PK"), kPrinter, QStringLiteral("N"),
                                     QStringLiteral("Y"), false));
        const QList<PrintJob> made = jobsSince(before);
        ASSERT_EQ(made.size(), 1);
        EXPECT_EQ(made[0].kind, c.kind) << n;
        const QString number = QStringLiteral("000%1").arg(n);
        if (c.kind == PrintJobKind::ItemSlipRed) {
            // A red slip starts with a small <RED> marker paragraph and switches to the larger
            // size before the heading.
            EXPECT_RUN(opsOf(made[0]), QStringLiteral("PageAlign(0)"), QStringLiteral("PageFontBold(0)"),
                       QStringLiteral("PageFontName(8 cpi (RED))"), QStringLiteral("PageFontSize(9)"),
                       QStringLiteral("PageParagraph(<RED>)"), QStringLiteral("PageFontSize(17)"),
                       QStringLiteral("PageX(0)"),
                       QStringLiteral("PageText(K1-") + number + QStringLiteral("  A05-1)"));
            EXPECT_EQ(opsOf(made[0]).count(QStringLiteral("PageFontName(Arial)")), 0)
                << "red from top to foot";
        } else {
            EXPECT_FALSE(opsOf(made[0]).contains(QStringLiteral("PageParagraph(<RED>)")));
        }
        // Both kinds print the same row, with quantity 2.
        EXPECT_RUN(opsOf(made[0]), QStringLiteral("PageTable(<2800|^850;, 炒飯|2;)"));
    }
}

TEST_P(SlipPrinterSlips, OneBellPerCall) {
    const struct {
        QString time;
        QString printList;
        QString noBell;
        // Without chkNoBell only the first job of a call rings: the first slip, or the ticket when
        // one is asked for. With chkNoBell Y no job rings, and since one form serves all four
        // calls, the bell is decided call by call.
        QList<int> ringing; // the jobs that ring, in order
    } cases[] = {{QStringLiteral("12:01:00"), QStringLiteral("N"), QString(), {1, 0}},
                 {QStringLiteral("12:02:00"), QStringLiteral("Y"), QString(), {1, 0, 0}},
                 {QStringLiteral("12:03:00"), QStringLiteral("N"), QStringLiteral("Y"), {0, 0}},
                 {QStringLiteral("12:04:00"), QStringLiteral("Y"), QStringLiteral("Y"), {0, 0, 0}}};
    auto form = newForm();
    for (const auto& c : cases) {
        setKpSetting(QStringLiteral("chkNoBell"), c.noBell);
        addItem(item(QStringLiteral("炒飯"), c.time));
        addItem(item(QStringLiteral("湯"), c.time));
        const qsizetype before = jobs().size();
        ASSERT_TRUE(form->PrintKPort(kOrderPID, c.time, QStringLiteral("PK"), kPrinter, c.printList,
                                     QStringLiteral("Y"), false));
        const QList<PrintJob> made = jobsSince(before);
        ASSERT_EQ(made.size(), c.ringing.size()) << c.time.toStdString();
        for (qsizetype i = 0; i < made.size(); ++i)
            EXPECT_EQ(hasRun(opsOf(made[i]), {kBell, QStringLiteral("PageText(C)")}), c.ringing[i] == 1)
                << c.time.toStdString() << " job " << i;
    }
}

TEST_P(SlipPrinterSlips, ReturnedHurryUpAndComplimentaryRows) {
    // On short slips quantity -1 is a return, and quantity 0 is a hurry-up whatever the amount.
    // DelMark f marks a complimentary row, and a hurry-up row keeps its remark.
    addItem(item(QStringLiteral("炒飯")).setQty(-1).setAmt(-100));
    addItem(item(QStringLiteral("湯")).setQty(0).setAmt(50));
    addItem(item(QStringLiteral("茶")).setQty(1).setAmt(0).setDelMark(QStringLiteral("f")));
    addItem(item(QStringLiteral("麵")).setQty(0).setAmt(0).setRemark(QStringLiteral("少油")));
    auto shortForm = newForm();
    ASSERT_TRUE(shortForm->PrintKPort(kOrderPID, kTime, QStringLiteral("PK"), kPrinter, QStringLiteral("N"),
                                      QStringLiteral("Y"), false));
    QList<PrintJob> made = jobs();
    ASSERT_EQ(made.size(), 4);
    EXPECT_RUN(opsOf(made[0]), QStringLiteral("PageTable(<2800|^850;, [退]炒飯 1份|[退];)"));
    // The first slip's footer, in red at size 9, names the ordering user and the fixed clock's
    // 12:34:56.
    EXPECT_RUN(opsOf(made[0]), QStringLiteral("PageFontName(8 cpi (RED))"), QStringLiteral("PageFontSize(9)"),
               QStringLiteral("PageText( 點單人員:U01       印單時間:12:34:56\\r\\n)"));
    EXPECT_RUN(opsOf(made[1]), QStringLiteral("PageTable(<2800|^850;, [快]湯|快上;)"))
        << "whatever its amount";
    EXPECT_RUN(opsOf(made[2]), QStringLiteral("PageTable(<2800|^850;, 茶[招待]|1;)"));
    EXPECT_RUN(opsOf(made[3]), QStringLiteral("PageTable(<2800|^850;, [快]麵 <少油>|快上;)"));

    const QString later = QStringLiteral("13:00:00");
    addItem(item(QStringLiteral("炒飯"), later).setQty(-1).setAmt(-100));
    addItem(item(QStringLiteral("湯"), later).setQty(0).setAmt(50));
    addItem(item(QStringLiteral("麵"), later).setQty(0).setAmt(0));
    addItem(item(QStringLiteral("餃"), later).setQty(3).setAmt(90));
    // On long slips with KPAlertQty Y, quantity 0 is a hurry-up only with amount 0. The soup with
    // amount 50 prints as quantity 0, and the three-portion row gets (*) after its name.
    setParam(QStringLiteral("KPLongSize"), QStringLiteral("Y"));
    setParam(QStringLiteral("KPAlertQty"), QStringLiteral("Y"));
    auto longForm = newForm();
    ASSERT_TRUE(longForm->PrintKPort(kOrderPID, later, QStringLiteral("PK"), kPrinter, QStringLiteral("N"),
                                     QStringLiteral("Y"), false));
    made = jobsSince(4);
    ASSERT_EQ(made.size(), 4);
    EXPECT_RUN(opsOf(made[0]), QStringLiteral("PageTable(<2800|^850;, [退]炒飯 1份|[退];)"));
    EXPECT_RUN(opsOf(made[1]), QStringLiteral("PageTable(<2800|^850;, 湯|0;)"))
        << "hurry-up on a long slip needs no amount";
    EXPECT_RUN(opsOf(made[2]), QStringLiteral("PageTable(<2800|^850;, [快]麵|快上;)"));
    EXPECT_RUN(opsOf(made[3]), QStringLiteral("PageTable(<2800|^850;, 餃(*)|3;)"));
}

TEST_P(SlipPrinterSlips, AddOnsTravelWithTheirDishAndItsMark) {
    // A set of type S1 followed by two add-ons of type A1: on short slips the add-ons share their
    // dish's slip and its number.
    addItem(item(QStringLiteral("套餐")).setType(QStringLiteral("S1")));
    addItem(item(QStringLiteral("加蛋")).setType(QStringLiteral("A1")).setQty(2));
    addItem(item(QStringLiteral("加麵")).setType(QStringLiteral("A1")).setRemark(QStringLiteral("大")));
    addItem(item(QStringLiteral("湯")));
    auto shortForm = newForm();
    ASSERT_TRUE(shortForm->PrintKPort(kOrderPID, kTime, QStringLiteral("PK"), kPrinter, QStringLiteral("N"),
                                      QStringLiteral("Y"), false));
    const QList<PrintJob> made = jobs();
    ASSERT_EQ(made.size(), 2) << "the add-ons print on their dish's slip";
    EXPECT_RUN(opsOf(made[0]), QStringLiteral("PageTable(<2800|^850;, 套餐|1;)"),
               QStringLiteral("PageTable(150|3500;, |/加蛋*2/加麵-大;)"));
    for (const QString& name : {QStringLiteral("套餐"), QStringLiteral("加蛋"), QStringLiteral("加麵")})
        EXPECT_EQ(itemField(QStringLiteral("KSMark"), name), QStringLiteral("0001")) << name.toStdString();
    EXPECT_EQ(itemField(QStringLiteral("KSMark"), QStringLiteral("湯")), QStringLiteral("0002"));

    // The slip that will not print leaves the dish and its add-ons unmarked;
    // queued again it marks them again.
    ASSERT_TRUE(clearFailedTicketMarks(shop.main, made[0]));
    for (const QString& name : {QStringLiteral("套餐"), QStringLiteral("加蛋"), QStringLiteral("加麵")})
        EXPECT_EQ(itemField(QStringLiteral("KSMark"), name), QString()) << name.toStdString();
    // The soup's slip is another job, so clearing the first job leaves its 0002.
    EXPECT_EQ(itemField(QStringLiteral("KSMark"), QStringLiteral("湯")), QStringLiteral("0002"));
    ASSERT_TRUE(restoreTicketMarks(shop.main, made[0]));
    for (const QString& name : {QStringLiteral("套餐"), QStringLiteral("加蛋"), QStringLiteral("加麵")})
        EXPECT_EQ(itemField(QStringLiteral("KSMark"), name), QStringLiteral("0001")) << name.toStdString();
    EXPECT_EQ(itemField(QStringLiteral("KSMark"), QStringLiteral("湯")), QStringLiteral("0002"));

    // Long slips list a set meal's add-ons, which keep no mark.
    const QString later = QStringLiteral("13:00:00");
    // The earlier slips used 0001 and 0002, so this set meal gets 0003 while its add-ons stay
    // unmarked.
    addItem(item(QStringLiteral("套餐B"), later).setType(QStringLiteral("S1")));
    addItem(item(QStringLiteral("加蛋B"), later).setType(QStringLiteral("A1")));
    addItem(item(QStringLiteral("加麵B"), later).setType(QStringLiteral("A1")));
    setParam(QStringLiteral("KPLongSize"), QStringLiteral("Y"));
    auto longForm = newForm();
    ASSERT_TRUE(longForm->PrintKPort(kOrderPID, later, QStringLiteral("PK"), kPrinter, QStringLiteral("N"),
                                     QStringLiteral("Y"), false));
    const QList<PrintJob> longSlips = jobsSince(2);
    ASSERT_EQ(longSlips.size(), 1) << "the last add-on ends the rows and the pass";
    EXPECT_RUN(opsOf(longSlips[0]), QStringLiteral("PageText(    -(加蛋B)\\r\\n)"),
               QStringLiteral("PageText(    -(加麵B)\\r\\n)"));
    EXPECT_EQ(itemField(QStringLiteral("KSMark"), QStringLiteral("加蛋B"), later), QString());
    EXPECT_EQ(itemField(QStringLiteral("KSMark"), QStringLiteral("套餐B"), later), QStringLiteral("0003"));
}

// A step that fails is gone past: the ticket and its slips still print, and
// every failure comes back with the outcome, in order, under the label of
// the routine that failed. The form writes no entry itself.
TEST_P(SlipPrinterSlips, FailedStepsComeBackWithTheTicketInOrder) {
    // Dropping TBLAREA makes the area lookup fail, and dropping xxNO makes both numberings fail.
    addItem(item(QStringLiteral("炒飯")));
    run(QStringLiteral("DROP TABLE TBLAREA"));
    run(QStringLiteral("DROP TABLE xxNO"));
    auto form = newForm();
    const PrintOutcome outcome = form->PrintKPort(kOrderPID, kTime, QStringLiteral("PK"), kPrinter,
                                                  QStringLiteral("Y"), QStringLiteral("Y"), false);
    // The outcome still converts to true, as the ticket and its slip were queued.
    ASSERT_TRUE(outcome);
    QStringList labels;
    for (const OpError& error : outcome.errors)
        labels << error.label;
    EXPECT_EQ(labels, (QStringList{QStringLiteral("PrintKPort"), QStringLiteral("getNextNo"),
                                   QStringLiteral("getNextNo")}))
        << "the area remark, the ticket number, the slip number";
    // With no number available the slip's number stays 0 and is written as 0000.
    EXPECT_EQ(form->KPortSlipNo, 0);
    EXPECT_EQ(jobs().size(), 2) << "the ticket and its slip";
    EXPECT_EQ(itemField(QStringLiteral("KSMark"), QStringLiteral("炒飯")), QStringLiteral("0000"));
    EXPECT_EQ(errorRecords(), 0);
}

// --- kitchen list

TEST_P(SlipPrinterList, RowsWithAndWithoutAmounts) {
    setKpSetting(QStringLiteral("OPrinter2"), kListPrinter);
    // Rows: a dish with a price cap and a remark, an S3 set that the list leaves out, and its
    // add-on. Then a complimentary row with DelMark F, a returned row, a B1 bar row and a row on
    // kitchen port 補單.
    addItem(item(QStringLiteral("牛肉麵"))
                .setQty(2)
                .setAmt(240)
                .setPriceCap(QStringLiteral("大"))
                .setRemark(QStringLiteral("少辣")));
    addItem(item(QStringLiteral("套餐組")).setType(QStringLiteral("S3")));
    addItem(item(QStringLiteral("加蛋")).setType(QStringLiteral("A1")));
    addItem(item(QStringLiteral("茶")).setAmt(0).setDelMark(QStringLiteral("F")));
    addItem(item(QStringLiteral("湯")).setQty(-1).setAmt(-50));
    addItem(item(QStringLiteral("啤酒")).setRefKPType(QStringLiteral("B1")).setAmt(80));
    addItem(item(QStringLiteral("補菜")).setKport(QStringLiteral("補單")).setAmt(10));
    auto form = newForm();
    ASSERT_TRUE(form->Print_KList(kOrderPID, kTime));
    PrintJob job = jobs().last();
    EXPECT_EQ(job.kind, PrintJobKind::KitchenList);
    EXPECT_EQ(job.printer, kListPrinter);
    QStringList ops = opsOf(job);
    EXPECT_RUN(ops, QStringLiteral("PageFontSize(17)"), QStringLiteral("PageFontBold(0)"),
               QStringLiteral("PageParagraph((菜口單) A05-1)"));
    // The customer count is CustTotal 4, and the order time is cut down to minutes.
    EXPECT_RUN(ops, QStringLiteral("PageText(客 數: 4\\r\\n)"),
               QStringLiteral("PageText(點單時間:12:30   人員:U01   \\r\\n)"));
    EXPECT_RUN(ops, QStringLiteral("PageTable(<2050|^650|>880,       品名|數量|金額;)"));
    // The add-on is indented in parentheses, and the complimentary row has its word in the amount
    // column. The returned row follows a red notice and shows quantity -1.
    EXPECT_RUN(ops, QStringLiteral("PageTable(2120|^580|>880, 牛肉麵-大/少辣|2|240;)"),
               QStringLiteral("PageTable(2120|^580|>880,  (加蛋)|1|0;)"),
               QStringLiteral("PageTable(2120|^580|>880, 茶|1|招待;)"), QStringLiteral("PageY(*"),
               QStringLiteral("PageFontBold(0)"), QStringLiteral("PageFontName(8 cpi (RED))"),
               QStringLiteral("PageFontSize(12)"), QStringLiteral("PageText(  ..<<退單>>.. \\r\\n)"),
               QStringLiteral("PageFontName(Arial)"), QStringLiteral("PageFontSize(13)"),
               QStringLiteral("PageTable(2120|^580|>880, 湯|-1|退單;)"),
               QStringLiteral("PageFontName(8 cpi)"), QStringLiteral("PageFontSize(8)"),
               QStringLiteral("PageText( \\r\\n)"));
    EXPECT_FALSE(opsText(ops).contains(QStringLiteral("套餐組")));
    EXPECT_FALSE(opsText(ops).contains(QStringLiteral("啤酒"))) << "bar items are not the kitchen's";
    EXPECT_FALSE(opsText(ops).contains(QStringLiteral("補菜")));
    EXPECT_RUN(ops, QStringLiteral("PageText(2024/01/05\\r\\n)"), QStringLiteral("PageFontBold(0)"),
               QStringLiteral("PageEnd()"));

    setKpSetting(QStringLiteral("chkKListNoAmt"), QStringLiteral("Y"));
    // The same form now prints two columns, so chkKListNoAmt is read at this call and not only at
    // load. An empty time lists every open item of the order.
    ASSERT_TRUE(form->Print_KList(kOrderPID, QString()));
    ops = opsOf(jobs().last());
    EXPECT_RUN(ops, QStringLiteral("PageTable(<2650|>900,       品名|數量;)"));
    EXPECT_RUN(ops, QStringLiteral("PageTable(2650|>900, 茶[招待]|1;)"));
    EXPECT_RUN(ops, QStringLiteral("PageTable(2650|>900, 啤酒|1;)")) << "without a time: every open item";
    EXPECT_RUN(ops, QStringLiteral("PageTable(2650|>900, 補菜|1;)"));
}

TEST_P(SlipPrinterList, TakeOutFramingMissingPrinterAndNoItems) {
    HeaderRow takeOut;
    takeOut.pid = QStringLiteral("外帶-1");
    takeOut.tblName = QStringLiteral("外帶");
    addHeader(takeOut);
    addItem(item(QStringLiteral("炒飯")).setPid(QStringLiteral("外帶-1")));
    auto form = newForm();
    // Without OPrinter2 the list fails, and reported writes the outcome's error into the error
    // log.
    EXPECT_FALSE(reported(form->Print_KList(QStringLiteral("外帶-1"), kTime))) << "no OPrinter2";
    EXPECT_TRUE(errorLog().contains(QStringLiteral("沒有安裝印表機:")));

    setKpSetting(QStringLiteral("OPrinter2"), kListPrinter);
    // A05-1 has a header, but its only item belongs to 外帶-1, so there is nothing to list.
    EXPECT_FALSE(form->Print_KList(kOrderPID, kTime)) << "no items";
    ASSERT_TRUE(form->Print_KList(QStringLiteral("外帶-1"), kTime));
    const QList<PrintJob> made = jobs();
    ASSERT_EQ(made.size(), 1);
    // A take-out list opens with a red blank line before the heading and follows the heading with
    // a plain blank line.
    EXPECT_RUN(opsOf(made[0]), QStringLiteral("PageFontBold(0)"), QStringLiteral("PageFontName(8 cpi (RED))"),
               QStringLiteral("PageFontSize(8)"), QStringLiteral("PageText( \\r\\n)"),
               QStringLiteral("PageY(*"), QStringLiteral("PageFontSize(17)"),
               QStringLiteral("PageFontBold(0)"), QStringLiteral("PageParagraph((菜口單) 外帶-1)"),
               QStringLiteral("PageFontName(8 cpi)"), QStringLiteral("PageFontSize(8)"),
               QStringLiteral("PageText( \\r\\n)"), QStringLiteral("PageY(*"));
}

// The kitchen list's failure is put in front of the operator.
TEST_P(SlipPrinterList, AFailingStatementIsALoudFailure) {
    addItem(item(QStringLiteral("炒飯")));
    setKpSetting(QStringLiteral("OPrinter2"), kListPrinter);
    // The same missing table that PrintKPort passed over stops Print_KList.
    run(QStringLiteral("DROP TABLE TBLAREA"));
    auto form = newForm();
    const PrintOutcome outcome = form->Print_KList(kOrderPID, kTime);
    EXPECT_FALSE(outcome);
    ASSERT_EQ(outcome.errors.size(), 1);
    EXPECT_EQ(outcome.errors[0].label, QStringLiteral("Print_KList"));
    EXPECT_TRUE(outcome.errors[0].loud);
    // The single error is loud, carries the Database number and the routine's label, and no job is
    // queued.
    EXPECT_EQ(outcome.errors[0].number, ErrNo::Database);
    EXPECT_TRUE(jobs().isEmpty());
    EXPECT_EQ(errorRecords(), 0);
}

} // namespace

// Each suite runs once per engine from allDbEngines, named by engineName.
INSTANTIATE_TEST_SUITE_P(Engines, SlipPrinterTicket, allDbEngines(), engineName);
INSTANTIATE_TEST_SUITE_P(Engines, SlipPrinterSlips, allDbEngines(), engineName);
INSTANTIATE_TEST_SUITE_P(Engines, SlipPrinterList, allDbEngines(), engineName);
