/*
 * Checks page-printer jobs from layout to paper. positionsDocument lays out a known page with
 * PagePrinter, and submit stores it in the print job queue for the fixture's spooler. The PDF that
 * comes out, through a CUPS queue or a preview file, is read back with the external pdftotext
 * tool. Word boxes and line order are then compared with positions worked out by hand in twips.
 * CUPS tests take their queues and output files from environment variables and are skipped when
 * these are unset. restartSpooler swaps in a spooler with short timings, so failures, retries and
 * failover happen within the tests' waits.
 */
#include "db/PrintJobTable.h"
#include "printing/RawPrintDbTest.h"
#include "printing/page/PageDocument.h"
#include "printing/page/PagePrinter.h"
#include "printing/page/PaperSizes.h"
#include "printing/spool/BackupChains.h"
#include "printing/spool/InstalledPrinters.h"
#include "printing/spool/PageDelivery.h"
#include "printing/spool/PrintTest.h"
#include "printing/spool/TicketMarks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

// One word of `pdftotext -bbox`: its box in points from the page's top-left corner.
struct PdfWord {
    // One-based page number: the count of page tags read before this word.
    int page = 0;
    QString text;
    // In points, which is why expected twips are divided by 20 before comparing.
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

struct PdfText {
    QString plain;        // pdftotext -layout, pages separated by form feeds
    QList<PdfWord> words; // pdftotext -bbox
    QList<QSizeF> pages;  // page sizes in points
    // Message from whichever pdftotext run failed; it stays empty only when both runs succeeded.
    QString error;
};

// Runs pdftotext for up to 30 s. On a timeout, a crash or a nonzero exit it writes the command,
// Qt's error and stderr to *error and returns an empty string.
QString runTool(const QStringList& arguments, QString* error) {
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        *error = QStringLiteral("pdftotext %1: %2 %3")
                     .arg(arguments.join(u' '), tool.errorString(),
                          QString::fromUtf8(tool.readAllStandardError()));
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

PdfText readPdf(const QString& pdf) {
    PdfText result;
    // In layout mode the lines come top to bottom, as on the paper.
    result.plain = runTool({QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-layout"), pdf,
                            QStringLiteral("-")},
                           &result.error);
    // The bbox output has one tag per line, so it is parsed line by line with two regexes.
    const QString boxes = runTool(
        {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-bbox"), pdf, QStringLiteral("-")},
        &result.error);
    // Static, so each pattern is compiled once for all the tests.
    static const QRegularExpression page(QStringLiteral(R"re(<page width="([\d.]+)" height="([\d.]+)">)re"));
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*)</word>)re"));
    for (const QString& line : boxes.split(u'\n')) {
        if (const auto m = page.match(line); m.hasMatch()) {
            result.pages.append(QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()));
        } else if (const auto w = word.match(line); w.hasMatch()) {
            // The word takes the current page count as its page, so words before any page tag
            // would get 0. Its text is kept exactly as it stands between the tags.
            result.words.append(PdfWord{static_cast<int>(result.pages.size()), w.captured(5),
                                        w.captured(1).toDouble(), w.captured(2).toDouble(),
                                        w.captured(3).toDouble(), w.captured(4).toDouble()});
        }
    }
    return result;
}

// Where a text must come out, as the layout rules give it: page, the x of
// its anchor (left edge, centre or right edge) and the top of its line, in twips.
struct Expected {
    // UTF-16 literal, turned into a QString where it is compared.
    const char16_t* text;
    int page;
    int align; // 0 left, 1 centred, 2 right
    // x and y are in twips, 20 to a point.
    int x;
    int y;
};

// A page in the slips' terms whose positions follow from the layout rules
// by hand: left margin 300, 12-point lines of 288 twips, a table of
// columns 300-1300 (centred), 1300-3300 (left) and 3300-4300 (right), a
// red device-font note and a second page.
PageDocument positionsDocument(const QString& device, bool preview) {
    PagePrinter p;
    p.setPageDevice(device);
    p.setPagePreview(preview);
    // Left margin 300 and top margin 200; the second page's paragraph starts at y 200 because of
    // the top margin.
    p.setPageMargins(300, 200, 0, 0);
    p.setPageFontName(QStringLiteral("細明體"));
    p.setPageFontSize(12);
    p.setPageTableBorder(10);
    p.setPageDocName(QStringLiteral("positions"));
    p.PageStart();
    // First paragraph at 1000. Each 12-point paragraph moves y by 288, so the next two start at
    // 1288 and 1576.
    p.setPageY(1000);
    p.PageParagraph(QStringLiteral("宮保雞丁"));
    p.PageParagraph(QStringLiteral("酸辣湯"));
    p.PageParagraph(QStringLiteral("珍珠奶茶"));
    p.setPageY(2400);
    // Columns are measured from the left margin 300. The centred 1000 spans 300-1300 (centre 800),
    // the left 2000 spans 1300-3300, and the right 1000 spans 3300-4300 (right edge 4300).
    p.PageTable(QStringLiteral("^1000|<2000|>1000;"), QStringLiteral("A1|紅燒牛肉|120;"));
    // The device-font note must still land at x 300, y 3000 as ordinary text.
    p.setPageFontName(QStringLiteral("8 cpi (RED)"));
    p.setPageX(300);
    p.setPageY(3000);
    p.PageText(QStringLiteral("外帶"));
    // Text in the control font must not reach the paper; expectPositions checks that "BELL" is
    // absent.
    p.setPageFontName(QStringLiteral("control"));
    p.PageText(QStringLiteral("BELL"));
    p.setPageFontName(QStringLiteral("細明體"));
    // Starts the second page, which the checks expect both in the page count and in the form
    // feeds.
    p.PageNew();
    p.PageParagraph(QStringLiteral("第二頁"));
    p.PageEnd();
    return p.takeDocument();
}

// Listed in reading order, top to bottom and left to right, which the order check in
// expectPositions relies on.
const Expected kExpected[] = {
    {u"宮保雞丁", 1, 0, 300, 1000}, {u"酸辣湯", 1, 0, 300, 1288},    {u"珍珠奶茶", 1, 0, 300, 1576},
    {u"A1", 1, 1, 800, 2400},       {u"紅燒牛肉", 1, 0, 1300, 2400}, {u"120", 1, 2, 4300, 2400},
    {u"外帶", 1, 0, 300, 3000},     {u"第二頁", 2, 0, 300, 200},
};

// How far a word may stray from where it belongs: a point horizontally;
// vertically a little more, as the reader places a word's top from the
// font's ascent, which need not be exactly the line's top.
constexpr double kToleranceX = 1.0;
constexpr double kToleranceY = 2.0;

// Shared by the CUPS test and the preview test, so both delivery paths must put every word in the
// same place.
void expectPositions(const PdfText& pdf) {
    ASSERT_EQ(pdf.pages.size(), 2) << pdf.plain.toStdString();
    for (const QSizeF& size : pdf.pages) {
        // Paper size in twips over 20 gives points, within one point.
        EXPECT_NEAR(size.width(), PagePrinter::kPaperWidth / 20.0, 1.0);
        EXPECT_NEAR(size.height(), PagePrinter::kPaperHeight / 20.0, 1.0);
    }
    for (const Expected& e : kExpected) {
        const QString text = QString::fromUtf16(e.text);
        // Takes the first word with exactly this text; a text that pdftotext splits into several
        // words is not found and fails the assertion.
        const auto found = std::find_if(pdf.words.cbegin(), pdf.words.cend(),
                                        [&](const PdfWord& w) { return w.text == text; });
        ASSERT_NE(found, pdf.words.cend())
            << text.toStdString() << " is not on the page: " << pdf.plain.toStdString();
        EXPECT_EQ(found->page, e.page) << text.toStdString();
        // The anchor follows the alignment. For example "120" is right-aligned, so its xMax must
        // be near 4300 / 20 = 215 pt.
        const double anchor = e.align == 0   ? found->xMin
                              : e.align == 2 ? found->xMax
                                             : (found->xMin + found->xMax) / 2;
        EXPECT_NEAR(anchor, e.x / 20.0, kToleranceX) << text.toStdString();
        // The line's top, for example 1288 / 20 = 64.4 pt for the second paragraph.
        EXPECT_NEAR(found->yMin, e.y / 20.0, kToleranceY) << text.toStdString();
        EXPECT_NEAR(found->yMax - found->yMin, 12.0, 2.0) << text.toStdString() << ": a 12-point line";
    }
    // The order of the lines, and nothing printed in the control font.
    qsizetype at = -1;
    // Each text must appear later in the plain text than the one before; a missing text gives -1
    // and fails here too.
    for (const Expected& e : kExpected) {
        const qsizetype next = pdf.plain.indexOf(QString::fromUtf16(e.text));
        EXPECT_GT(next, at) << QString::fromUtf16(e.text).toStdString() << " out of order";
        at = next;
    }
    // pdftotext closes each page with a form feed, so two pages give exactly two.
    EXPECT_EQ(pdf.plain.count(u'\f'), 2) << "two pages";
    EXPECT_LT(pdf.plain.indexOf(u'\f'), pdf.plain.indexOf(QStringLiteral("第二頁")));
    EXPECT_FALSE(pdf.plain.contains(QStringLiteral("BELL")));
}

class PageJobTest : public RawPrintDbTest {
protected:
    // The old spooler is reset first, so that only one runs. Failover after 1 s, probes every 100
    // ms, polls every 50 ms and retries from 100 ms to 400 ms. With retryMinutes 0 the first
    // failure is final.
    void restartSpooler(double retryMinutes, const QList<QPair<QString, QString>>& backups = {}) {
        spooler.reset();
        PrintSpooler::Settings s;
        s.backups = BackupChains(backups);
        s.failoverSeconds = 1;
        s.probeMs = 100;
        s.connectionString = connectionString();
        s.serverId = localPrintServerId();
        s.pollMs = 50;
        s.firstRetryMs = 100;
        s.longestRetryMs = 400;
        s.retryMinutes = retryMinutes;
        spooler = std::make_unique<PrintSpooler>(s);
        spooler->start();
    }

    // The id returned is the one queue.submit leaves in the job; the tests wait on it.
    qint64 submit(const QString& printer, const PageDocument& document,
                  const QString& kind = PrintJobKind::TestTicket) {
        PrintJob job;
        job.printer = printer;
        job.kind = kind;
        job.document = document.toStoredText();
        const tcpsrv::Expected<void> stored = queue.submit(job);
        EXPECT_TRUE(stored) << (stored ? std::string() : stored.error().description.toStdString());
        return job.id;
    }

    // The CUPS queue of the tests (scripts/start-cups.sh) and the file it
    // prints into. Not set up: the test is skipped; set up but not
    // reachable: it fails.
    bool cupsQueue(QString* queueName, QString* output) {
        *queueName = qEnvironmentVariable("TCPSRV_TEST_CUPS_QUEUE");
        *output = qEnvironmentVariable("TCPSRV_TEST_CUPS_OUTPUT");
        // No queue name means no CUPS setup; the caller then skips.
        if (queueName->isEmpty()) return false;
        // A failed expectation here fails the test. Callers check HasFailure before the return
        // value, so a broken setup fails rather than skips.
        EXPECT_FALSE(output->isEmpty()) << "TCPSRV_TEST_CUPS_OUTPUT is not set";
        EXPECT_TRUE(IsPrinterInstalled({}, *queueName))
            << "CUPS queue " << queueName->toStdString()
            << " not reachable at CUPS_SERVER=" << qEnvironmentVariable("CUPS_SERVER").toStdString();
        // True only when the output file is named and nothing has failed so far in this test.
        return !output->isEmpty() && !HasFailure();
    }

    // The queue's file once the scheduler has written a whole PDF into it.
    static QByteArray waitForPrintedPdf(const QString& output) {
        QByteArray bytes;
        (void)QTest::qWaitFor(
            [&] {
                QFile file(output);
                bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                return bytes.trimmed().endsWith("%%EOF");
            },
            30000);
        return bytes;
    }
};

TEST_P(PageJobTest, APageJobComesOutOfTheCupsQueueWithItsLinesInPlace) {
    QString cups, output;
    const bool available = cupsQueue(&cups, &output);
    if (HasFailure()) return;
    if (!available)
        GTEST_SKIP() << "TCPSRV_TEST_CUPS_QUEUE is not set (start CUPS with scripts/start-cups.sh)";
    // A PDF left by an earlier test must not be mistaken for this job's output.
    QFile::remove(output);

    // The job names the queue; the document's own device is left to the composer.
    const qint64 id = submit(cups, positionsDocument(QStringLiteral("somewhere else"), false));
    ASSERT_TRUE(waitForState(id, PrintJobState::Done)) << job(id).lastError.toStdString();
    // A single attempt: the queue took the job the first time.
    EXPECT_EQ(job(id).attempts, 1);
    const QByteArray pdf = waitForPrintedPdf(output);
    ASSERT_TRUE(pdf.startsWith("%PDF-")) << "the queue wrote no PDF into " << output.toStdString();

    // Reads the file again from its path, as pdftotext needs a file.
    const PdfText text = readPdf(output);
    ASSERT_TRUE(text.error.isEmpty()) << text.error.toStdString();
    expectPositions(text);
}

// A queue whose only paper is A4: the page is laid out for A4 (a line
// that would wrap on the 80 mm roll fits) and drawn on A4.
TEST_P(PageJobTest, APageIsLaidOutAndDrawnOnTheQueuesOwnPaper) {
    const QString a4 = qEnvironmentVariable("TCPSRV_TEST_CUPS_A4_QUEUE");
    const QString output = qEnvironmentVariable("TCPSRV_TEST_CUPS_A4_OUTPUT");
    if (a4.isEmpty())
        GTEST_SKIP() << "TCPSRV_TEST_CUPS_A4_QUEUE is not set (start CUPS with scripts/start-cups.sh)";
    setPaperLookupForTesting({}); // asks CUPS afresh
    // Paper in twips: 595 pt × 20 = 11900 and 842 pt × 20 = 16840.
    const PaperTwips paper = queuePaper(a4);
    EXPECT_NEAR(paper.width, 11900, 10) << "595 points";
    EXPECT_NEAR(paper.height, 16840, 10) << "842 points";

    // Seventy digits with " END" after them.
    const QString digits = QStringLiteral("0123456789").repeated(7);
    const QString line = digits + QStringLiteral(" END"); // 7400 twips at 10 points
    auto compose = [&](const QString& device) {
        PagePrinter p;
        p.setPageDevice(device);
        p.setPageFontName(QStringLiteral("Arial"));
        p.setPageFontSize(10);
        p.PageStart();
        p.setPageY(1000);
        p.PageParagraph(line);
        // A 10-point line takes 240 twips. On A4 the line fits, so y goes 1000 → 1240; on the roll
        // it wraps to two lines, 1000 → 1480.
        EXPECT_EQ(p.PageY(), device == a4 ? 1240 : 1480) << device.toStdString();
        p.PageEnd();
        return p.takeDocument();
    };
    // A device that is not an installed queue falls back to the roll paper.
    EXPECT_EQ(compose(QStringLiteral("no such queue")).paper(), rollPaper());
    const PageDocument document = compose(a4);
    EXPECT_EQ(document.paper(), paper);

    QFile::remove(output);
    const qint64 id = submit(a4, document);
    ASSERT_TRUE(waitForState(id, PrintJobState::Done)) << job(id).lastError.toStdString();
    ASSERT_TRUE(waitForPrintedPdf(output).startsWith("%PDF-"));
    const PdfText text = readPdf(output);
    ASSERT_TRUE(text.error.isEmpty()) << text.error.toStdString();
    ASSERT_EQ(text.pages.size(), 1);
    EXPECT_NEAR(text.pages.first().width(), 595.3, 1.0);
    EXPECT_NEAR(text.pages.first().height(), 841.9, 1.0);
    // y of the first word with that text, or -1 when it is missing.
    const auto wordAt = [&](const QString& word) {
        const auto found = std::find_if(text.words.cbegin(), text.words.cend(),
                                        [&](const PdfWord& w) { return w.text == word; });
        return found == text.words.cend() ? -1.0 : found->yMin;
    };
    ASSERT_GE(wordAt(QStringLiteral("END")), 0) << text.plain.toStdString();
    // "END" and the digits share a top within 2 pt, so the printed line did not wrap either.
    EXPECT_NEAR(wordAt(QStringLiteral("END")), wordAt(digits), 2.0) << "one line";
}

TEST_P(PageJobTest, TheTestPageShowsTheShopsFacesChineseTextAndATable) {
    QString cups, output;
    const bool available = cupsQueue(&cups, &output);
    if (HasFailure()) return;
    if (!available)
        GTEST_SKIP() << "TCPSRV_TEST_CUPS_QUEUE is not set (start CUPS with scripts/start-cups.sh)";
    QFile::remove(output);

    QProcess tcpsrv;
    // Runs the built server binary's print-test command against the queue, with the test's folder
    // as its home.
    tcpsrv.start(QStringLiteral(TCPSRV_BIN),
                 {QStringLiteral("--home"), folder(), QStringLiteral("print-test"), cups});
    ASSERT_TRUE(tcpsrv.waitForFinished(30000));
    EXPECT_EQ(tcpsrv.exitCode(), 0) << tcpsrv.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(tcpsrv.readAllStandardOutput())
                    .contains(QStringLiteral("test page delivered to CUPS queue ") + cups));
    ASSERT_TRUE(waitForPrintedPdf(output).startsWith("%PDF-"));
    const PdfText text = readPdf(output);
    ASSERT_TRUE(text.error.isEmpty()) << text.error.toStdString();
    // Each of these strings must appear somewhere in the printed test page's text.
    for (const QString& line :
         {QStringLiteral("印表機測試"), QStringLiteral("中文測試"), QStringLiteral("標楷體"),
          QStringLiteral("8 cpi (RED)"), QStringLiteral("宮保雞丁"), QStringLiteral("加辣")})
        EXPECT_TRUE(text.plain.contains(line))
            << line.toStdString() << " missing from " << text.plain.toStdString();

    // A name that is neither a port nor an installed queue is refused with the queues there are.
    tcpsrv.start(QStringLiteral(TCPSRV_BIN),
                 {QStringLiteral("--home"), folder(), QStringLiteral("print-test"),
                  cups.toUpper() + QStringLiteral("-X")});
    // A name that is neither a port nor an installed queue must end with exit code 2, and the
    // message must name the real queue.
    ASSERT_TRUE(tcpsrv.waitForFinished(30000));
    EXPECT_EQ(tcpsrv.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(tcpsrv.readAllStandardError()).contains(cups));
}

// Runs one of CUPS's queue commands (cupsreject, cupsaccept) on the test queue.
bool queueCommand(const QString& command, const QString& queueName) {
    QString program = QStandardPaths::findExecutable(command);
    if (program.isEmpty()) program = QStandardPaths::findExecutable(command, {QStringLiteral("/usr/sbin")});
    QProcess tool;
    tool.start(program, {queueName});
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

TEST_P(PageJobTest, AJobTheSchedulerRefusesIsAFailedAttemptNotADelivery) {
    QString cups, output;
    const bool available = cupsQueue(&cups, &output);
    if (HasFailure()) return;
    if (!available)
        GTEST_SKIP() << "TCPSRV_TEST_CUPS_QUEUE is not set (start CUPS with scripts/start-cups.sh)";
    // A rejecting queue refuses new jobs, while CUPS itself stays reachable.
    ASSERT_TRUE(queueCommand(QStringLiteral("cupsreject"), cups));
    restartSpooler(0); // no retries: the first failure is final
    const qint64 id = submit(cups, positionsDocument(cups, false));
    // The result is kept, not asserted, so the queue is accepted again below even when the wait
    // fails.
    const testing::AssertionResult failed = waitForState(id, PrintJobState::Failed);
    // Restores the queue for later tests before any assertion can end this one.
    EXPECT_TRUE(queueCommand(QStringLiteral("cupsaccept"), cups));
    ASSERT_TRUE(failed) << job(id).state.toStdString();
    EXPECT_TRUE(job(id).lastError.contains(QStringLiteral("refused the job")))
        << job(id).lastError.toStdString();
}

// A stopped queue hands its page to its backup queue after the failover
// time; the page there carries the backup line on top. Once the queue
// prints again it gets its own jobs back.
TEST_P(PageJobTest, AStoppedQueueHandsItsPageToItsBackupQueue) {
    QString cups, output;
    const bool available = cupsQueue(&cups, &output);
    if (HasFailure()) return;
    const QString a4 = qEnvironmentVariable("TCPSRV_TEST_CUPS_A4_QUEUE");
    const QString a4Output = qEnvironmentVariable("TCPSRV_TEST_CUPS_A4_OUTPUT");
    if (!available || a4.isEmpty())
        GTEST_SKIP() << "TCPSRV_TEST_CUPS_QUEUE is not set (start CUPS with scripts/start-cups.sh)";
    QFile::remove(output);
    QFile::remove(a4Output);
    // Disabling stops the queue's printing; the spooler must notice it and fail the job over.
    ASSERT_TRUE(queueCommand(QStringLiteral("cupsdisable"), cups));
    // Retries last 30 minutes, so the job can only finish by failing over to the A4 queue after
    // the 1 s failover time.
    restartSpooler(30, {{cups, a4}});
    const qint64 id = submit(cups, positionsDocument(cups, false));
    const testing::AssertionResult done = waitForState(id, PrintJobState::Done);
    // Snapshot taken before the queue is enabled again, so the printer fields show where the job
    // was delivered.
    const PrintJob moved = job(id);
    EXPECT_TRUE(queueCommand(QStringLiteral("cupsenable"), cups));
    ASSERT_TRUE(done) << moved.lastError.toStdString();
    // The job now names the backup queue, while origPrinter keeps the queue it was sent to.
    EXPECT_EQ(moved.printer, a4);
    EXPECT_EQ(moved.origPrinter, cups);
    ASSERT_TRUE(waitForPrintedPdf(a4Output).startsWith("%PDF-"));
    const PdfText text = readPdf(a4Output);
    ASSERT_TRUE(text.error.isEmpty()) << text.error.toStdString();
    // The backup banner is the first text on the page and names the original queue.
    EXPECT_TRUE(text.plain.trimmed().startsWith(QStringLiteral("**備援列印 原印表機: %1**").arg(cups)))
        << text.plain.toStdString();
    const auto word = std::find_if(text.words.cbegin(), text.words.cend(),
                                   [](const PdfWord& w) { return w.text == u"宮保雞丁"; });
    ASSERT_NE(word, text.words.cend());
    // The first paragraph, set at 1000 twips, is pushed down by one 240-twip line for the banner;
    // the tolerance is 2 pt.
    EXPECT_NEAR(word->yMin * 20.0, 1000 + 240, 2.0 * 20) << "moved down by the line";
    EXPECT_FALSE(QFile::exists(output)) << "nothing on the stopped queue";

    // The spooler must log the queue's return before a new job is sent, or it could fail over
    // again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return errorLog().contains(QStringLiteral("printer %1 is back").arg(cups)); }, 10000));
    const qint64 own = submit(cups, positionsDocument(cups, false));
    ASSERT_TRUE(waitForState(own, PrintJobState::Done));
    EXPECT_EQ(job(own).printer, cups);
    EXPECT_TRUE(waitForPrintedPdf(output).startsWith("%PDF-"));
}

TEST_P(PageJobTest, APreviewIsSavedAsPdfUnderTheLogFolder) {
    // Preview is on, so the page goes to a PDF under the log folder instead of a queue.
    const qint64 id = submit(QStringLiteral("Kitchen"), positionsDocument(QStringLiteral("Kitchen"), true));
    ASSERT_TRUE(waitForState(id, PrintJobState::Done)) << job(id).lastError.toStdString();
    const QStringList previews =
        QDir(path(QStringLiteral("LOG/preview"))).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    // Exactly one preview file, named after the job id.
    ASSERT_EQ(previews.size(), 1);
    EXPECT_TRUE(previews.first().endsWith(QStringLiteral("-job%1.pdf").arg(id)))
        << previews.first().toStdString();
    const PdfText text = readPdf(path(QStringLiteral("LOG/preview/") + previews.first()));
    ASSERT_TRUE(text.error.isEmpty()) << text.error.toStdString();
    expectPositions(text);
}

TEST_P(PageJobTest, AQueueThatIsNotInstalledFailsTheJobAndUndoesItsMarks) {
    spooler.reset(); // the job waits until the marks are set up
    // A default header and an item marked "0001", the mark the ticket below carries.
    addHeader(HeaderRow{});
    addItem(ItemRow(QStringLiteral("咖啡")).setKpMark(QStringLiteral("0001")));
    PrintJob ticket;
    ticket.printer = QStringLiteral("tcpsrv-no-such-queue");
    ticket.kind = PrintJobKind::KitchenTicket;
    ticket.document = positionsDocument(ticket.printer, false).toStoredText();
    ticket.orderPID = QStringLiteral("A05-1");
    ticket.orderTime = QStringLiteral("12:30:15");
    ticket.kport = QStringLiteral("PK");
    // The mark that a failed delivery must clear from the order items.
    ticket.ticketMark = QStringLiteral("0001");
    const tcpsrv::Expected<void> stored = queue.submit(ticket);
    ASSERT_TRUE(stored) << (stored ? std::string() : stored.error().description.toStdString());

    // Started only now, after the job and its marks are stored.
    restartSpooler(0); // no retries: the first failure is final
    ASSERT_TRUE(waitForState(ticket.id, PrintJobState::Failed));
    EXPECT_TRUE(job(ticket.id).lastError.contains(
        QStringLiteral("page printer tcpsrv-no-such-queue is not installed")))
        << job(ticket.id).lastError.toStdString();
    // After the failure the item's mark is blank again once trimmed.
    DbResult marks = shop.main.execute(QStringLiteral("SELECT KPMark FROM ORDERI"));
    ASSERT_TRUE(marks.next());
    EXPECT_EQ(marks.text(0).trimmed(), QString());
}

TEST_P(PageJobTest, AnUnreadablePageDocumentFailsAtOnce) {
    PrintJob broken;
    broken.printer = QStringLiteral("Kitchen");
    broken.kind = PrintJobKind::TestTicket;
    // The page prefix is followed by text that cannot be decoded.
    broken.document = QStringLiteral("PAGE:not base64 json");
    const tcpsrv::Expected<void> stored = queue.submit(broken);
    ASSERT_TRUE(stored) << (stored ? std::string() : stored.error().description.toStdString());
    // With the fixture's default spooler the job must fail with a fixed message rather than be
    // delivered.
    ASSERT_TRUE(waitForState(broken.id, PrintJobState::Failed));
    EXPECT_EQ(job(broken.id).lastError, QStringLiteral("the stored document cannot be read"));
}

// Runs every test above once per database engine.
INSTANTIATE_TEST_SUITE_P(Engines, PageJobTest, allDbEngines(), engineName);

} // namespace
