/*
 * Checks how print jobs are moved from a failing printer to its backups, and how a delivery is
 * marked when that happens. BackupChains turns (printer, backup) pairs into one chain per printer
 * and refuses loops and pairs that mix raw ports with page printers. PrintFailover is driven on a
 * fixture clock that moves only when a test moves it. The tests report attempts with
 * attemptStarted and attemptFailed, and report deliveries and probe results with delivered and
 * probed. They read the decisions back through routeFor, probeDue, msUntilDue and passedOver. Lead
 * lines are checked twice: in raw ESC/POS jobs through withLeadLines, and in page documents
 * through LeadLinesCanvas, whose output is compared against a RecordingCanvas.
 */
#include "printing/spool/PrintFailover.h"
#include "printing/EscPosBytes.h"
#include "printing/escpos/EscPosWriter.h"
#include "printing/escpos/JobDocument.h"
#include "printing/page/PageDocument.h"
#include "printing/page/PagePrinter.h"
#include "printing/spool/BackupChains.h"
#include "printing/spool/BackupLine.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

using Entries = QList<QPair<QString, QString>>;

// Each case builds chains from (printer, backup) pairs and checks one printer's chain and its
// refusals. Names match in any case: raw ports come back upper-cased ("lpt2" gives "COM1"'s
// predecessor "LPT2"), while a page printer keeps the spelling of its entry. A loop is dropped
// whole, so a chain that runs into one ends at the loop's first printer. A pair joining a raw port
// and a page printer, either way round, is refused and gives no backup.
TEST(BackupChains, ChainsFollowTheEntriesAndLoopsAndMismatchesAreRefused) {
    struct Case {
        const char* what;
        Entries entries;
        const char* printer;
        QStringList chain;
        // Refusals are compared in order and only by containment, so the test does not fix their
        // full wording.
        QStringList refusalsNaming; // one refusal each, containing this text
    };
    const QString queue = QStringLiteral("Kitchen_Laser");
    const Case cases[] = {
        {"a chain of three", {{"LPT1", "LPT2"}, {"lpt2", "com1"}}, "lpt1", {"LPT1", "LPT2", "COM1"}, {}},
        {"the middle of a chain", {{"LPT1", "LPT2"}, {"LPT2", "COM1"}}, "LPT2", {"LPT2", "COM1"}, {}},
        {"no backup", {{"LPT1", "LPT2"}}, "COM1", {"COM1"}, {}},
        {"page printers keep their spelling",
         {{queue, "Bar_Laser"}},
         "KITCHEN_LASER",
         {"KITCHEN_LASER", "Bar_Laser"},
         {}},
        {"a loop of two", {{"LPT1", "LPT2"}, {"LPT2", "LPT1"}}, "LPT1", {"LPT1"}, {"LPT1 -> LPT2 -> LPT1"}},
        {"a loop behind a chain",
         {{"COM1", "LPT1"}, {"LPT1", "LPT2"}, {"LPT2", "LPT3"}, {"LPT3", "LPT1"}},
         "COM1",
         {"COM1", "LPT1"},
         {"LPT1 -> LPT2 -> LPT3 -> LPT1"}},
        {"a printer its own backup", {{"LPT1", "lpt1"}}, "LPT1", {"LPT1"}, {"LPT1 -> LPT1"}},
        {"raw to page", {{"LPT1", queue}}, "LPT1", {"LPT1"}, {"LPT1=Kitchen_Laser"}},
        {"page to raw",
         {{queue, "LPT2"}, {"LPT2", "LPT3"}},
         "LPT2",
         {"LPT2", "LPT3"},
         {"Kitchen_Laser=LPT2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BackupChains chains(c.entries);
        EXPECT_EQ(chains.chainOf(QString::fromLatin1(c.printer)), c.chain);
        // ASSERT ends the case when the counts differ, before the loop below can index past the
        // end of the refusals.
        ASSERT_EQ(chains.refusals().size(), c.refusalsNaming.size())
            << chains.refusals().join(u'\n').toStdString();
        for (qsizetype i = 0; i < c.refusalsNaming.size(); ++i)
            EXPECT_TRUE(chains.refusals()[i].contains(c.refusalsNaming[i]))
                << chains.refusals()[i].toStdString();
    }
}

// The decisions on a clock that moves only when the test moves it.
class PrintFailoverTest : public ::testing::Test {
protected:
    // The tests below behave as 15 s of failure before a printer is passed over and 1000 ms
    // between probes; the lambda makes PrintFailover read the fixture's now at each call.
    PrintFailover make(const Entries& entries) {
        return PrintFailover(BackupChains(entries), {15, 1000}, [this] { return now; });
    }
    // The start is stamped before the clock moves, so a failure streak is counted from when its
    // first attempt began, not from when it failed.
    void failFor(PrintFailover& f, const QString& printer, qint64 ms) {
        f.attemptStarted(printer);
        now = now.addMSecs(ms);
        f.attemptFailed(printer);
    }
    QDateTime now{QDate(2024, 1, 5), QTime(12, 0, 0)};
};

TEST_F(PrintFailoverTest, APrinterIsPassedOverOnceItHasTakenNothingForTheFailoverTime) {
    PrintFailover f = make({{"LPT1", "LPT2"}});
    EXPECT_EQ(f.routeFor(QStringLiteral("LPT1")), QStringLiteral("LPT1"));
    failFor(f, QStringLiteral("LPT1"), 3000); // no answer for 3 s: counted from the attempt's start
    // 14000 ms have passed since the attempt began, so the printer is due to be passed over in
    // 1000 ms.
    now = now.addMSecs(11000);
    EXPECT_EQ(f.msUntilDue(60000), 1000);
    // At 14999 ms the printer is one millisecond short, so LPT1 keeps its jobs and startsNow is
    // set to false.
    now = now.addMSecs(999);
    bool startsNow = true;
    EXPECT_EQ(f.routeFor(QStringLiteral("lpt1"), &startsNow), QStringLiteral("LPT1"));
    EXPECT_FALSE(startsNow);
    failFor(f, QStringLiteral("LPT1"), 1); // later failures of the streak do not restart it
    // The second failure ends exactly 15000 ms after the first start, so LPT1 is now passed over;
    // startsNow is true only on the call where the passing over begins.
    EXPECT_EQ(f.routeFor(QStringLiteral("LPT1"), &startsNow), QStringLiteral("LPT2"));
    EXPECT_TRUE(startsNow);
    EXPECT_EQ(f.routeFor(QStringLiteral("LPT1"), &startsNow), QStringLiteral("LPT2"));
    EXPECT_FALSE(startsNow) << "said once";
    EXPECT_EQ(f.passedOver(), QStringList{QStringLiteral("LPT1")});

    // A printer without a backup keeps its jobs however long it is down.
    failFor(f, QStringLiteral("LPT2"), 60000);
    EXPECT_EQ(f.routeFor(QStringLiteral("LPT2")), QStringLiteral("LPT2"));

    // A delivery between failures ends the streak.
    PrintFailover g = make({{"LPT1", "LPT2"}});
    // Two 10 s failures with a delivery between them add up to 20 s, but the current streak has
    // only 10 s, which is below the 15 s needed.
    failFor(g, QStringLiteral("LPT1"), 10000);
    // delivered returns false because LPT1 was never passed over; it returns true only when it
    // brings a passed-over printer back.
    EXPECT_FALSE(g.delivered(QStringLiteral("LPT1")));
    failFor(g, QStringLiteral("LPT1"), 10000);
    EXPECT_EQ(g.routeFor(QStringLiteral("LPT1")), QStringLiteral("LPT1"));
}

TEST_F(PrintFailoverTest, JobsGoToTheFirstPrinterOfTheChainTakingJobsAndStayWhenAllAreDown) {
    PrintFailover f = make({{"LPT1", "LPT2"}, {"LPT2", "COM1"}});
    // After 15 s of failure LPT1 is passed over, and its jobs go one step down the chain.
    failFor(f, QStringLiteral("LPT1"), 15000);
    EXPECT_EQ(f.routeFor(QStringLiteral("LPT1")), QStringLiteral("LPT2"));
    failFor(f, QStringLiteral("LPT2"), 15000);
    EXPECT_EQ(f.routeFor(QStringLiteral("LPT2")), QStringLiteral("COM1"));
    // LPT1's jobs skip every passed-over printer in the chain, not only the first one.
    EXPECT_EQ(f.routeFor(QStringLiteral("LPT1")), QStringLiteral("COM1")) << "past both";
    failFor(f, QStringLiteral("COM1"), 60000); // the end of the chain is never passed over
    EXPECT_EQ(f.routeFor(QStringLiteral("LPT1")), QStringLiteral("COM1"));

    // Back in the middle: LPT1's jobs go to LPT2 again.
    now = now.addMSecs(1000);
    // A good probe makes probed return true and ends LPT2's passing over, so LPT1's route stops at
    // LPT2 again.
    ASSERT_TRUE(f.probeDue(QStringLiteral("LPT2")));
    EXPECT_TRUE(f.probed(QStringLiteral("LPT2"), true));
    EXPECT_EQ(f.routeFor(QStringLiteral("LPT1")), QStringLiteral("LPT2"));

    // A chain of two, both down: the jobs wait on their own printer.
    PrintFailover g = make({{"LPT1", "LPT2"}, {"LPT2", "LPT3"}});
    failFor(g, QStringLiteral("LPT1"), 15000);
    failFor(g, QStringLiteral("LPT2"), 15000);
    ASSERT_EQ(g.routeFor(QStringLiteral("LPT2")), QStringLiteral("LPT3"));
    // LPT3 ends the chain, so even after a failure it keeps the jobs routed past LPT1 and LPT2.
    failFor(g, QStringLiteral("LPT3"), 1);
    EXPECT_EQ(g.routeFor(QStringLiteral("LPT1")), QStringLiteral("LPT3"));
}

TEST_F(PrintFailoverTest, APrinterPassedOverIsProbedAndComesBackWhenReadyOrWhenItTakesAJob) {
    PrintFailover f = make({{"LPT1", "LPT2"}});
    failFor(f, QStringLiteral("LPT1"), 15000);
    ASSERT_EQ(f.routeFor(QStringLiteral("LPT1")), QStringLiteral("LPT2"));
    EXPECT_FALSE(f.probeDue(QStringLiteral("LPT1"))) << "it has just failed";
    // The first probe is due one probe interval (1000 ms) after the failure that passed the
    // printer over.
    EXPECT_EQ(f.msUntilDue(60000), 1000);
    now = now.addMSecs(1000);
    ASSERT_TRUE(f.probeDue(QStringLiteral("LPT1")));
    EXPECT_FALSE(f.probeDue(QStringLiteral("LPT1"))) << "one look at a time";
    // A failed probe returns false and keeps the printer passed over, and the next probe waits
    // another 1000 ms.
    EXPECT_FALSE(f.probed(QStringLiteral("LPT1"), false));
    EXPECT_EQ(f.routeFor(QStringLiteral("LPT1")), QStringLiteral("LPT2"));
    EXPECT_FALSE(f.probeDue(QStringLiteral("LPT1")));
    now = now.addMSecs(1000);
    ASSERT_TRUE(f.probeDue(QStringLiteral("LPT1")));
    // A good probe returns true and gives LPT1 its own jobs back.
    EXPECT_TRUE(f.probed(QStringLiteral("LPT1"), true));
    EXPECT_EQ(f.routeFor(QStringLiteral("LPT1")), QStringLiteral("LPT1"));
    EXPECT_FALSE(f.probeDue(QStringLiteral("LPT1"))) << "not passed over";
    EXPECT_TRUE(f.passedOver().isEmpty());

    // A new streak needs the whole failover time again.
    failFor(f, QStringLiteral("LPT1"), 14999);
    // This is 14999 ms into the new streak; one more millisecond reaches the 15 s.
    EXPECT_EQ(f.routeFor(QStringLiteral("LPT1")), QStringLiteral("LPT1"));
    now = now.addMSecs(1);
    EXPECT_EQ(f.routeFor(QStringLiteral("LPT1")), QStringLiteral("LPT2"));
    EXPECT_TRUE(f.delivered(QStringLiteral("LPT1"))) << "it took a job itself";
    EXPECT_EQ(f.routeFor(QStringLiteral("LPT1")), QStringLiteral("LPT1"));
}

// What a delivery puts on top of a job: the resent line, the backup line,
// or both, the resent line first.
struct LeadCase {
    const char* what;
    bool resent;
    // An empty backupOf means the job is on its own printer, so no backup line is produced.
    const char* backupOf;
    QStringList lines;
};

// The expected lines are exact strings, so any change to the wording produced by leadLines must
// also be made here.
const LeadCase kLeadCases[] = {
    {"backed up", false, "LPT1", {QStringLiteral("**備援列印 原印表機: LPT1**")}},
    {"resent", true, "", {QStringLiteral("**重送 可能已出單**")}},
    {"resent and backed up",
     true,
     "Kitchen_Laser",
     {QStringLiteral("**重送 可能已出單**"), QStringLiteral("**備援列印 原印表機: Kitchen_Laser**")}},
};

TEST(LeadLines, RawTicketsCarryTheLinesAboveEachHeading) {
    EXPECT_TRUE(leadLines(false, QString()).isEmpty()) << "a first delivery on its own printer has none";
    // The job has two headings, each opened by a size control and closed by jobEnd(5); the lead
    // lines must appear after the job start and again after the first jobEnd.
    JobDocument original;
    EscPosWriter w(original);
    w.jobStart();
    w.control(EscPosBytes().wide());
    w.line(QStringLiteral(" <<PK出菜單-0001>>"));
    w.jobEnd(5);
    w.control(EscPosBytes().big());
    w.line(QStringLiteral("     [A05-1]"));
    w.jobEnd(5);
    JobDocument bare; // no job start: the lines come first
    bare.append(toBig5(QStringLiteral("abc\r\n")));
    EXPECT_EQ(withLeadLines(original, {}).bytes(), original.bytes());

    for (const LeadCase& c : kLeadCases) {
        SCOPED_TRACE(c.what);
        const QStringList lines = leadLines(c.resent, QString::fromUtf8(c.backupOf));
        ASSERT_EQ(lines, c.lines);
        EscPosBytes block;
        for (const QString& line : c.lines)
            block.normal().line(line); // each at normal size, as the backup line always was
        const JobDocument led = withLeadLines(original, lines);
        // The expected bytes are: job start, the block, the first heading at wide size and its
        // jobEnd(5), then the block again before the big-size control of the second heading.
        const QByteArray expected =
            EscPosBytes().jobStart().bytes() + block.bytes() +
            EscPosBytes().wide().line(QStringLiteral(" <<PK出菜單-0001>>")).jobEnd(5).bytes() +
            block.bytes() + EscPosBytes().big().line(QStringLiteral("     [A05-1]")).jobEnd(5).bytes();
        EXPECT_EQ(led.bytes(), expected);
        // The number of pieces does not change, so the lead lines go into existing pieces and
        // every piece keeps its pause.
        ASSERT_EQ(led.pieces().size(), original.pieces().size());
        EXPECT_EQ(led.pieces()[1].pauseMs, 500) << "the wait after initialise stays where it was";
        // Without a job start the block simply comes before the bytes; this expectation also takes
        // toBig5 of "abc\r\n" to equal EscPosBytes().line("abc").
        EXPECT_EQ(withLeadLines(bare, lines).bytes(),
                  block.bytes() + EscPosBytes().line(QStringLiteral("abc")).bytes());
    }
}

// Keeps what it was asked to draw, one line each.
class RecordingCanvas : public PageCanvas {
public:
    // Each call appends one entry; page starts and the end are entries of their own, so the page
    // test can insert the lead lines after each page start.
    QStringList drawn;
    void beginPage(int number) override { drawn.append(QStringLiteral("page %1").arg(number)); }
    // The alignment code, like the pen width of lines and boxes, is not recorded, so only
    // position, size, font and text are compared.
    void drawText(int x, int y, int width, int height, const QString& text, const PageFont& font,
                  int) override {
        drawn.append(QStringLiteral("text %1,%2 %3x%4 %5 %6pt %7")
                         .arg(x)
                         .arg(y)
                         .arg(width)
                         .arg(height)
                         .arg(font.name)
                         .arg(font.size)
                         .arg(text));
    }
    void drawLine(int x1, int y1, int x2, int y2, int) override {
        drawn.append(QStringLiteral("line %1,%2-%3,%4").arg(x1).arg(y1).arg(x2).arg(y2));
    }
    void drawBox(int x1, int y1, int x2, int y2, int) override {
        drawn.append(QStringLiteral("box %1,%2-%3,%4").arg(x1).arg(y1).arg(x2).arg(y2));
    }
    void finish() override { drawn.append(QStringLiteral("end")); }
};

TEST(LeadLines, PagesGetTheLinesFirstAndEverythingElseMovesDownByTheirHeight) {
    // This builds a two-page document: a text line at y 100, a rule at y 400 and a bordered table,
    // then a continuation paragraph on the second page.
    PagePrinter p;
    p.setPageFontName(QStringLiteral("Arial"));
    p.setPageFontSize(12);
    p.setPageTableBorder(3);
    p.PageStart();
    p.setPageY(100);
    p.PageText(QStringLiteral("PK出菜單-0001\r\n"));
    p.PageLine(0, 400, 2800, 400);
    p.PageTable(QStringLiteral("<2800|^850;"), QStringLiteral("咖啡|1;"));
    p.PageNew();
    p.PageParagraph(QStringLiteral("(續)"));
    p.PageEnd();
    const PageDocument document = p.takeDocument();
    RecordingCanvas plain;
    document.play(plain);
    // This confirms the unshifted rule is present, so the shifted rule can be looked for later.
    ASSERT_TRUE(plain.drawn.contains(QStringLiteral("line 0,400-2800,400")));

    for (const LeadCase& c : kLeadCases) {
        SCOPED_TRACE(c.what);
        RecordingCanvas shifted;
        // LeadLinesCanvas passes each call on to shifted, drawing the lead lines across the full
        // paper width at the top of every page.
        LeadLinesCanvas led(shifted, leadLines(c.resent, QString::fromUtf8(c.backupOf)),
                            PagePrinter::kPaperWidth);
        document.play(led);

        QStringList top; // the lines, one under the other from the top of the paper
        for (qsizetype i = 0; i < c.lines.size(); ++i)
            top << QStringLiteral("text 0,%1 %2x240 新細明體 10pt %3")
                       .arg(i * LeadLinesCanvas::kLineTwips)
                       .arg(PagePrinter::kPaperWidth)
                       .arg(c.lines[i]);
        // One lead line moves everything down by kLineTwips, and two lines move it by twice that.
        const int shift = LeadLinesCanvas::kLineTwips * static_cast<int>(c.lines.size());
        QStringList expected;
        for (const QString& entry : std::as_const(plain.drawn)) {
            // Page starts and the end pass through unchanged; the lead lines follow each page
            // start.
            if (entry.startsWith(u"page") || entry == u"end") {
                expected.append(entry);
                if (entry.startsWith(u"page")) expected.append(top);
                continue;
            }
            // Every y of the plain page, lower by the lines' height.
            static const QRegularExpression ys(QStringLiteral("(\\d+),(\\d+)"));
            QString out;
            qsizetype last = 0;
            for (auto it = ys.globalMatch(entry); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                out += entry.mid(last, m.capturedStart() - last) + m.captured(1) + u',' +
                       QString::number(m.captured(2).toInt() + shift);
                last = m.capturedEnd();
            }
            // Whatever follows the last pair, such as the size, font and text of a text entry, is
            // copied unchanged.
            expected.append(out + entry.mid(last));
        }
        EXPECT_EQ(shifted.drawn, expected);
        EXPECT_EQ(shifted.drawn.count(top.first()), 2) << "on both pages";
        EXPECT_TRUE(shifted.drawn.contains(QStringLiteral("line 0,%1-2800,%1").arg(400 + shift)));
    }
}

} // namespace
