/*
 * Tests the kitchen tickets that ReceiptPrinter::TM_LPTKPort prints for one kitchen port, on every
 * database engine. Each test seeds a header and item rows through the RawPrintDbTest fixture and
 * calls the form. It then compares the bytes that reached the printer with bytes built by
 * listTicket and itemTicket. The two Y/N arguments after the port choose the list ticket and the
 * per-item tickets. Besides the bytes, the tests check the slip number drawn from the port's
 * counter, the KPMark written to ORDERI, the stored print job and how errors are reported.
 */
#include "base/Ini.h"
#include "db/PrintJobTable.h"
#include "db/SqlLiterals.h"
#include "printing/EscPosBytes.h"
#include "printing/RawPrintDbTest.h"
#include "printing/escpos/JobDocument.h"
#include "printing/forms/ReceiptPrinter.h"
#include "printing/spool/TicketMarks.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

// Order key of the default header; the tickets show it as "[A05-1]".
const QString kOrderPID = QStringLiteral("A05-1");
// Submission time passed to every call; the tickets print its hours and minutes as "12:30".
const QString kTime = QStringLiteral("12:30:15");

// The list ticket as its table lays it out; items are the printed item
// lines (remark lines included), count the number of item rows.
QByteArray listTicket(const QString& slipNo, const QStringList& items, int count,
                      const QString& date = QStringLiteral("2024/01/05")) {
    // The slip number is printed wide and the table big; the item lines follow at spacing 80 in
    // wide print, between two 42-wide rules.
    EscPosBytes b;
    b.wide().spacing(70).line(QStringLiteral(" <<") + slipNo + QStringLiteral(">>"));
    b.big().line(QStringLiteral("桌次: [A05-1]"));
    b.normal().spacing(70).line(QStringLiteral(" "));
    b.line(QStringLiteral("點單人員: S01")).line(QStringLiteral("點單時間: 12:30"));
    b.spacing(20).line(QStringLiteral("               品名 x數量 ")).rule(42);
    b.spacing(80).wide();
    for (const QString& item : items)
        b.line(item);
    // count is the number of item rows, not lines: the first test's four lines include one remark
    // line, so it passes 3.
    b.normal().rule(42).spacing(20).line(QStringLiteral("  <本次點單共%1項>").arg(count));
    // With an empty date, as in the reprint test where day.OpDate is cleared, the line becomes "
    // <>"; jobEnd(5) closes the ticket.
    b.spacing(70).line(QStringLiteral("  <") + date + QStringLiteral(">")).jobEnd(5);
    return b;
}

// One per-item ticket: its big-print lines and its remark.
QByteArray itemTicket(const QString& slipNo, int n, const QStringList& bigLines,
                      const QString& remark = QString()) {
    EscPosBytes b;
    b.big().line(QStringLiteral("     [A05-1]")).normal().line().spacing(70);
    b.line(QStringLiteral(" 點單時間:12:30          印單時間:12:34:56"));
    // n is the item's 1-based position among the submission's items, printed as "第n項".
    b.line(QStringLiteral(" 出菜單號:") + slipNo + QStringLiteral(" 第%1項").arg(n)).rule(42);
    b.big();
    // The caller passes the item already broken into printed lines, so wrapping rules live in the
    // expected values.
    for (const QString& line : bigLines)
        b.line(line);
    // The remark is added only when non-empty, in angle brackets and still in big print.
    if (!remark.isEmpty()) b.line(QStringLiteral(" <") + remark + QStringLiteral(">"));
    b.normal().rule(42).line(QStringLiteral("  <2024/01/05>")).jobEnd(5);
    return b;
}

// Every queued job's bytes begin with this prefix, so expected output adds one jobStart() per job.
QByteArray jobStart() {
    return EscPosBytes().jobStart();
}

// Fixture that adds the default header row before each test, so that order A05-1 exists for the
// form to read.
class KitchenTicket : public RawPrintDbTest {
protected:
    void SetUp() override {
        RawPrintDbTest::SetUp();
        // Stops before addHeader when the base setup skipped the engine or failed.
        if (IsSkipped() || HasFatalFailure()) return;
        addHeader(HeaderRow{});
    }
    // The form is built on the fixture's main database, day and queue, so printed() sees the jobs
    // it queues.
    ReceiptPrinter form{shop.main, day, queue};
};

TEST_P(KitchenTicket, ListTicketOfThreeItemsTakesANewNumber) {
    // Type S2 with price cap 大 prints as " -咖啡-大 x2", while type AN below prints in parentheses as
    // " (加蛋) -大 x1".
    addItem(ItemRow(QStringLiteral("咖啡"))
                .setQty(2)
                .setType(QStringLiteral("S2"))
                .setPriceCap(QStringLiteral("大")));
    addItem(ItemRow(QStringLiteral("加蛋"))
                .setQty(1)
                .setType(QStringLiteral("AN"))
                .setPriceCap(QStringLiteral("大")));
    // A fractional quantity prints as "x0.5", and the remark becomes its own "  ->不要辣" line that
    // is not counted.
    addItem(ItemRow(QStringLiteral("牛肉麵")).setQty(0.5).setRemark(QStringLiteral("不要辣")));
    addItem(ItemRow(QStringLiteral("紅茶")).setKport(QStringLiteral("PB")));           // another kitchen port
    addItem(ItemRow(QStringLiteral("白飯")).setOrderTime(QStringLiteral("12:31:00"))); // another submission

    // A new submission draws 1 from the PK counter, so the slip reads "PK出菜單-0001" and the counter
    // moves on to 2.
    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT1"),
                                 QStringLiteral("Y"), QStringLiteral("N")));
    EXPECT_EQ(form.KPortSlipNo, 1);
    EXPECT_EQ(form.SlipNoText, QStringLiteral("PK出菜單-0001"));
    EXPECT_EQ(nextNumber(QStringLiteral("PK")), 2);
    EXPECT_EQ(printed(),
              jobStart() + listTicket(QStringLiteral("PK出菜單-0001"),
                                      {QStringLiteral(" -咖啡-大 x2"), QStringLiteral(" (加蛋) -大 x1"),
                                       QStringLiteral("牛肉麵 x0.5"), QStringLiteral("  ->不要辣")},
                                      3));
    // The job carries the printer's wait after its reset (a file port skips it).
    PrintJob job;
    OpError error;
    JobDocument document;
    ASSERT_TRUE(readPrintJob(shop.main, form.lastJobId(), &job, &error));
    ASSERT_TRUE(JobDocument::fromStoredText(job.document, &document));
    // Gathers every piece of the stored document that pauses, expecting exactly one 500 ms wait.
    QList<int> waits;
    for (const JobDocument::Piece& piece : document.pieces())
        if (piece.pauseMs > 0) waits << piece.pauseMs;
    EXPECT_EQ(waits, QList<int>{500});
}

TEST_P(KitchenTicket, BothFlagsPrintTheListThenOneTicketPerItem) {
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUV");       // T has 25 characters
    const QString longName = QStringLiteral("蛋炒飯").repeated(14).left(41); // T has 50 characters
    addItem(ItemRow(QStringLiteral("咖啡")));
    addItem(ItemRow(alphabet).setRemark(QStringLiteral("少冰")));
    // A negative quantity prints as "x-2" on the list and adds the "[退] " prefix on its item
    // ticket.
    addItem(ItemRow(longName).setQty(-2));

    // With both flags Y, one job holds the list ticket followed by one ticket per item, under a
    // single jobStart.
    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT1"),
                                 QStringLiteral("Y"), QStringLiteral("Y")));
    const QString slip = QStringLiteral("PK出菜單-0001");
    // Item ticket lines break at 40 bytes: "咖啡 x1" is 7 bytes padded with 33 spaces; the
    // 25-character alphabet line breaks after 20 characters, padded with 20 spaces, and continues
    // with "UV x1".
    const QByteArray expected =
        jobStart() +
        listTicket(slip,
                   {QStringLiteral("咖啡 x1"), alphabet + QStringLiteral(" x1"), QStringLiteral("  ->少冰"),
                    longName + QStringLiteral(" x-2")},
                   3) +
        itemTicket(slip, 1, {QStringLiteral("咖啡 x1") + QString(33, u' ')}) +
        itemTicket(slip, 2,
                   {QStringLiteral("ABCDEFGHIJKLMNOPQRST") + QString(20, u' '), QStringLiteral("UV x1")},
                   QStringLiteral("少冰")) +
        // "[退] " and 16 characters of the name (37 bytes) padded to 40, then
        // the next 20 characters; the rest (past the 40th character) is dropped.
        itemTicket(
            slip, 3,
            {QStringLiteral("[退] ") + longName.left(16) + QStringLiteral("   "), longName.mid(16, 20)});
    EXPECT_EQ(printed(), expected);
    // After the run the status shows the last item's position out of the total and its name.
    EXPECT_EQ(form.StatusText, QStringLiteral("項次[3/3]:") + longName);
}

TEST_P(KitchenTicket, NeitherFlagStillDrawsTheNumber) {
    addItem(ItemRow(QStringLiteral("咖啡")));
    // With the list flag N and the item flag empty, nothing follows the job start, yet number 1 is
    // still drawn.
    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT1"),
                                 QStringLiteral("N"), QStringLiteral("")));
    EXPECT_EQ(printed(), jobStart());
    EXPECT_EQ(form.KPortSlipNo, 1);
    // The items carry the number from the moment the job was queued, so the
    // next call sees a submission printed before and draws nothing.
    EXPECT_EQ(scalar(QStringLiteral("SELECT KPMark FROM ORDERI")), QStringLiteral("0001"));
    // The second call passes lowercase flags; the submission is already marked, so it keeps number
    // 1 and the counter stays at 2.
    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT1"),
                                 QStringLiteral("y"), QStringLiteral("n")));
    EXPECT_EQ(form.KPortSlipNo, 1);
    EXPECT_EQ(nextNumber(QStringLiteral("PK")), 2);
}

TEST_P(KitchenTicket, MarkedSubmissionIsReprintedUnderItsNumber) {
    // With the day's date cleared, the list ticket prints an empty date line.
    day.OpDate.clear();
    // Both rows already carry mark 0012, so the call reuses 12, labels the slip "補印單" instead of
    // "出菜單" and draws nothing.
    addItem(ItemRow(QStringLiteral("咖啡")).setKpMark(QStringLiteral("0012")));
    addItem(ItemRow(QStringLiteral("紅茶")).setKpMark(QStringLiteral("0012")));
    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT1"),
                                 QStringLiteral("Y"), QStringLiteral("N")));
    EXPECT_EQ(form.KPortSlipNo, 12);
    EXPECT_EQ(form.SlipNoText, QStringLiteral("PK補印單-0012"));
    EXPECT_EQ(nextNumber(QStringLiteral("PK")), 1); // nothing drawn
    EXPECT_EQ(printed(),
              jobStart() + listTicket(QStringLiteral("PK補印單-0012"),
                                      {QStringLiteral("咖啡 x1"), QStringLiteral("紅茶 x1")}, 2, QString()));
}

TEST_P(KitchenTicket, TwoRequestsInOneSecondTakeTwoNumbersEachForItsOwnItems) {
    addItem(ItemRow(QStringLiteral("咖啡")));
    addItem(ItemRow(QStringLiteral("紅茶")).setKport(QStringLiteral("PB")));
    addItem(ItemRow(QStringLiteral("牛肉麵"))); // a second request in the same second
    addItem(ItemRow(QStringLiteral("白飯")));
    const RequestItems first = requestRows({QStringLiteral("咖啡"), QStringLiteral("紅茶")});
    const RequestItems second = requestRows({QStringLiteral("牛肉麵"), QStringLiteral("白飯")});

    // The first request covers 咖啡 and 紅茶, but only 咖啡 is on port PK, so the ticket lists one item
    // under 0001.
    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT1"),
                                 QStringLiteral("Y"), QStringLiteral("N"), first));
    EXPECT_EQ(form.KPortSlipNo, 1);
    const PrintJob firstJob = job(form.lastJobId());
    // The second request in the same second draws 0002 and lists only its own two items.
    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT1"),
                                 QStringLiteral("Y"), QStringLiteral("N"), second));
    EXPECT_EQ(form.KPortSlipNo, 2);
    const PrintJob secondJob = job(form.lastJobId());
    const auto mark = [&](const QString& name) {
        return scalar(QStringLiteral("SELECT KPMark FROM ORDERI WHERE ItemName = ") + QuotStr(name));
    };
    EXPECT_EQ(mark(QStringLiteral("咖啡")), QStringLiteral("0001"));
    EXPECT_EQ(mark(QStringLiteral("紅茶")), QString()) << "the bar's item waits for the bar's ticket";
    EXPECT_EQ(mark(QStringLiteral("牛肉麵")), QStringLiteral("0002"));
    EXPECT_EQ(mark(QStringLiteral("白飯")), QStringLiteral("0002"));
    // Both tickets failed, then queued again by the operator: each marks
    // again only its own request's items.
    ASSERT_TRUE(clearFailedTicketMarks(shop.main, firstJob));
    ASSERT_TRUE(clearFailedTicketMarks(shop.main, secondJob));
    // Clearing the failed jobs' marks empties the items they had marked.
    EXPECT_EQ(mark(QStringLiteral("牛肉麵")), QString());
    ASSERT_TRUE(restoreTicketMarks(shop.main, firstJob));
    ASSERT_TRUE(restoreTicketMarks(shop.main, secondJob));
    for (const auto& [name, number] : {std::pair{QStringLiteral("咖啡"), QStringLiteral("0001")},
                                       std::pair{QStringLiteral("紅茶"), QString()},
                                       std::pair{QStringLiteral("牛肉麵"), QStringLiteral("0002")},
                                       std::pair{QStringLiteral("白飯"), QStringLiteral("0002")}})
        EXPECT_EQ(mark(name), number) << name.toStdString();

    // Without a request (a return, a reprint) the whole submission is read,
    // as printed before under the number of its first row.
    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT1"),
                                 QStringLiteral("Y"), QStringLiteral("N")));
    // The reprint takes 0001 from the submission's first row, 咖啡, and lists all three PK items.
    EXPECT_EQ(form.SlipNoText, QStringLiteral("PK補印單-0001"));
    // A request that stored no item queues no job and takes no number.
    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT1"),
                                 QStringLiteral("Y"), QStringLiteral("N"), RequestItems{}));
    // Counter at 3: only the two requests drew numbers.
    EXPECT_EQ(nextNumber(QStringLiteral("PK")), 3);
    // Three jobs: the two requests' tickets, then the reprint; the empty request adds none.
    EXPECT_EQ(
        printed(),
        jobStart() + listTicket(QStringLiteral("PK出菜單-0001"), {QStringLiteral("咖啡 x1")}, 1) +
            jobStart() +
            listTicket(QStringLiteral("PK出菜單-0002"),
                       {QStringLiteral("牛肉麵 x1"), QStringLiteral("白飯 x1")}, 2) +
            jobStart() +
            listTicket(QStringLiteral("PK補印單-0001"),
                       {QStringLiteral("咖啡 x1"), QStringLiteral("牛肉麵 x1"), QStringLiteral("白飯 x1")},
                       3));
}

TEST_P(KitchenTicket, SortByTypeWhenTheShopAsksForIt) {
    // Type numbers in insertion order are B 2, D 1, C 1; the first ticket keeps insertion order.
    addItem(ItemRow(QStringLiteral("B")).setTypeNo(2));
    addItem(ItemRow(QStringLiteral("D")).setTypeNo(1));
    addItem(ItemRow(QStringLiteral("C")).setTypeNo(1));
    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT1"),
                                 QStringLiteral("Y"), QStringLiteral("N")));
    setParam(QStringLiteral("KPSortByType"), QStringLiteral("y")); // read at every print
    run(QStringLiteral("UPDATE ORDERI SET KPMark = ''"));          // printed as a new ticket again
    // With the marks cleared this call draws 0002, and with sorting on it lists type 1 first, C
    // before D, then B.
    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT1"),
                                 QStringLiteral("Y"), QStringLiteral("N")));
    EXPECT_EQ(printed(),
              jobStart() +
                  listTicket(QStringLiteral("PK出菜單-0001"),
                             {QStringLiteral("B x1"), QStringLiteral("D x1"), QStringLiteral("C x1")}, 3) +
                  jobStart() +
                  listTicket(QStringLiteral("PK出菜單-0002"),
                             {QStringLiteral("C x1"), QStringLiteral("D x1"), QStringLiteral("B x1")}, 3));
}

TEST_P(KitchenTicket, RefusedPortMissingOrderAndEmptySubmission) {
    addItem(ItemRow(QStringLiteral("咖啡")));
    // Port EPSONTM is refused: the message is logged, one error record names the routine, and
    // nothing is printed.
    EXPECT_FALSE(reported(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("EPSONTM"),
                                           QStringLiteral("Y"), QStringLiteral("Y"))));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("連接埠無法使用:EPSONTM")));
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("frmTM88II_TM_LPTKPort")), 1);
    EXPECT_TRUE(printed().isEmpty());

    // Order Z09-1 has no header, so reading the order fails and nothing is printed.
    EXPECT_FALSE(
        reported(form.TM_LPTKPort(QStringLiteral("Z09-1"), kTime, QStringLiteral("PK"),
                                  QStringLiteral("LPT1"), QStringLiteral("Y"), QStringLiteral("Y"))));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("無法讀取點單資料")));
    EXPECT_TRUE(printed().isEmpty());

    // Port PB has no items in this submission: the call succeeds, yet no job row is stored and the
    // PB counter is not touched.
    EXPECT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PB"), QStringLiteral("LPT1"),
                                 QStringLiteral("Y"), QStringLiteral("Y")));
    EXPECT_TRUE(printed().isEmpty()) << "a ticket without items is no job for the printer";
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PRINTJOB")), QStringLiteral("0"));
    EXPECT_EQ(nextNumber(QStringLiteral("PB")), 1);
}

TEST_P(KitchenTicket, DatabaseFaultEndsTheJobWithOneErrorEntry) {
    // Without ORDERI, reading the items fails inside the form.
    run(QStringLiteral("DROP TABLE ORDERI"));
    const PrintOutcome outcome =
        form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT1"), QStringLiteral("Y"),
                         QStringLiteral("Y"));
    EXPECT_EQ(errorRecords(), 0) << "the form hands its failure back and writes nothing itself";
    EXPECT_FALSE(reported(outcome));
    // reported() writes the handed-back failure, giving exactly one error record.
    EXPECT_EQ(errorRecords(), 1);
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("frmTM88II_TM_LPTKPort")), 1);
    // The job is composed before anything goes out: no half ticket reaches the printer.
    EXPECT_TRUE(printed().isEmpty());
}

TEST_P(KitchenTicket, FailedNumberingPrintsZerosAndIsTraced) {
    addItem(ItemRow(QStringLiteral("咖啡")));
    // Without the numbering table the number cannot be drawn; the ticket still prints with 0000.
    run(QStringLiteral("DROP TABLE xxNO"));
    const PrintOutcome outcome =
        form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT1"), QStringLiteral("Y"),
                         QStringLiteral("N"));
    ASSERT_TRUE(outcome);
    // The ticket goes on; the numbering's failure comes with it, under the
    // numbering routine's own label.
    ASSERT_EQ(outcome.errors.size(), 1);
    // The error's label depends on the engine: getNoNext under SQLite, getNoMDB otherwise.
    EXPECT_EQ(outcome.errors[0].label,
              GetParam() == DbEngine::SQLite ? QStringLiteral("getNoNext") : QStringLiteral("getNoMDB"));
    EXPECT_EQ(form.KPortSlipNo, 0);
    EXPECT_EQ(printed(),
              jobStart() + listTicket(QStringLiteral("PK出菜單-0000"), {QStringLiteral("咖啡 x1")}, 1));
    // The trace names the port and the NoBy value 20240105, the date of the day in digits.
    EXPECT_TRUE(activityTrace().contains(QStringLiteral("編號程序錯誤-KPort:PK/NoBy:20240105")));
}

TEST_P(KitchenTicket, NetworkPrinterReceivesTheSameBytesAsTheFilePort) {
    QTcpServer printer;
    // Port 0 lets the system choose a free port, read back through serverPort().
    ASSERT_TRUE(printer.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    // The ini maps COM2 to the local server, so the form writes the job over TCP.
    WriteIni(processSettings().IniFile, QStringLiteral("PORTS"), QStringLiteral("COM2"),
             QStringLiteral("tcp://127.0.0.1:%1").arg(printer.serverPort()));
    // Mark 0007 makes both calls reprints under the same number, so the TCP bytes and the file
    // port bytes can be compared.
    addItem(ItemRow(QStringLiteral("咖啡")).setKpMark(QStringLiteral("0007")));

    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("COM2"),
                                 QStringLiteral("Y"), QStringLiteral("Y")));
    ASSERT_TRUE(printer.waitForNewConnection(3000));
    QTcpSocket* peer = printer.nextPendingConnection();
    QByteArray received;
    // Reads until the form has stayed silent for two seconds.
    while (peer->waitForReadyRead(2000))
        received += peer->readAll();
    // The same ticket again through LPT1, whose bytes printed() returns.
    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT1"),
                                 QStringLiteral("Y"), QStringLiteral("Y")));

    const QString slip = QStringLiteral("PK補印單-0007");
    const QByteArray expected = jobStart() + listTicket(slip, {QStringLiteral("咖啡 x1")}, 1) +
                                itemTicket(slip, 1, {QStringLiteral("咖啡 x1") + QString(33, u' ')});
    // A network printer is asked for its status first (DLE EOT 1); this one
    // does not answer, so the job follows.
    EXPECT_EQ(received, QByteArray("\x10\x04\x01", 3) + expected);
    EXPECT_EQ(printed(), expected);
}

// Runs every test once per engine from allDbEngines(), named by engineName.
INSTANTIATE_TEST_SUITE_P(Engines, KitchenTicket, allDbEngines(), engineName);

} // namespace
