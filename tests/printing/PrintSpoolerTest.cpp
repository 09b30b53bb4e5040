#include "base/Ini.h"
#include "db/PrintJobTable.h"
#include "printing/EscPosBytes.h"
#include "printing/FakePrinter.h"
#include "printing/RawPrintDbTest.h"
#include "printing/escpos/JobDocument.h"
#include "printing/forms/ReceiptPrinter.h"
#include "printing/spool/JobDelivery.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

const QString kOrderPID = QStringLiteral("A05-1");
const QString kTime = QStringLiteral("12:30:15");
const QByteArray kStatusQuery("\x10\x04\x01", 3);

// The line on top of a ticket printed again while it may be on paper already.
QByteArray resentLine() {
    return EscPosBytes().normal().line(QStringLiteral("**重送 可能已出單**")).bytes();
}

class PrintSpoolerTest : public RawPrintDbTest {
protected:
    void SetUp() override {
        RawPrintDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        addHeader(HeaderRow{});
    }

    // A spooler with short pauses between attempts, on the test's terms.
    void restartSpooler(double retryMinutes, double alertSeconds) {
        spooler.reset();
        PrintSpooler::Settings s;
        s.connectionString = connectionString();
        s.serverId = localPrintServerId();
        s.pollMs = 50;
        s.firstRetryMs = 100;
        s.longestRetryMs = 400;
        s.retryMinutes = retryMinutes;
        s.alertSeconds = alertSeconds;
        spooler = std::make_unique<PrintSpooler>(s);
        spooler->start();
    }

    void mapLpt2(const QString& target) {
        WriteIni(processSettings().IniFile, QStringLiteral("PORTS"), QStringLiteral("LPT2"), target);
    }

    QString kpMarks() {
        QString marks;
        DbResult r = shop.main.execute(QStringLiteral("SELECT KPMark FROM ORDERI ORDER BY ListNo"));
        while (r.next())
            marks += u'[' + r.text(0).trimmed() + u']';
        return marks;
    }

    ReceiptPrinter form{shop.main, day, queue};
};

TEST_P(PrintSpoolerTest, TicketWaitsForARefusingPrinterAndArrivesOnceWhenItIsBack) {
    restartSpooler(30, 0.5);
    const quint16 port = unusedPort();
    mapLpt2(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
    addItem(ItemRow(QStringLiteral("咖啡")));

    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT2"),
                                 QStringLiteral("Y"), QStringLiteral("N")));
    const qint64 id = form.lastJobId();
    EXPECT_EQ(kpMarks(), QStringLiteral("[0001]")); // marked when queued
    // The printer refuses: the job is retried, and once it has waited long
    // enough the operator is told, once.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return errorLog().contains(QStringLiteral("is not printing")); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return job(id).attempts >= 3; }, 20000));
    EXPECT_EQ(errorLog().count(QStringLiteral("is not printing")), 1);
    EXPECT_NE(job(id).state, PrintJobState::Done);
    EXPECT_FALSE(job(id).lastError.isEmpty());

    FakePrinter printer;
    ASSERT_TRUE(printer.listen(port));
    ASSERT_TRUE(waitForState(id, PrintJobState::Done));
    waitForSpooler();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return errorLog().contains(QStringLiteral("is printing again")); }, 5000));
    ASSERT_EQ(printer.jobs.size(), 1);
    EXPECT_TRUE(printer.jobs.first().startsWith(EscPosBytes().initialise().left().bytes()));
    EXPECT_TRUE(printer.jobs.first().contains(toBig5(QStringLiteral("PK出菜單-0001"))));
    EXPECT_FALSE(printer.jobs.first().contains(resentLine())) << "the refused attempts sent nothing";
    EXPECT_EQ(errorLog().count(QStringLiteral("is printing again")), 1);
    EXPECT_EQ(errorLog().count(QStringLiteral("is not printing")), 1);
    EXPECT_EQ(kpMarks(), QStringLiteral("[0001]"));
}

TEST_P(PrintSpoolerTest, PrinterThatTakesNothingGetsTheJobAgain) {
    restartSpooler(30, 60);
    // Accepts connections but never reads; a tiny receive buffer, so the
    // ticket cannot disappear into the kernel.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const int small = 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    mapLpt2(QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(address.sin_port)));

    for (int i = 0; i < 40; ++i)
        addItem(ItemRow(QStringLiteral("牛肉麵%1").arg(i)).setRemark(QStringLiteral("不要辣")));
    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT2"),
                                 QStringLiteral("Y"), QStringLiteral("Y")));
    const qint64 id = form.lastJobId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return job(id).attempts >= 2; }, 30000));
    const PrintJob waiting = job(id);
    EXPECT_NE(waiting.state, PrintJobState::Done);
    EXPECT_TRUE(waiting.lastError.contains(QStringLiteral("took nothing")))
        << waiting.lastError.toStdString();
    EXPECT_TRUE(waiting.mayBePrinted) << "part of it went out";

    // The printer works again: the ticket comes out whole, and says on top
    // of each of its tickets that it may be out already.
    ::close(fd);
    FakePrinter mended;
    ASSERT_TRUE(mended.listen(ntohs(address.sin_port)));
    ASSERT_TRUE(waitForState(id, PrintJobState::Done));
    spooler.reset();
    const QByteArray cut("\x1b\x69\x01", 3);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !mended.jobs.isEmpty() && mended.jobs.last().count(cut) == 41; }, 5000));
    const QByteArray copy = mended.jobs.last();
    EXPECT_TRUE(copy.startsWith(EscPosBytes().jobStart().bytes() + resentLine()));
    EXPECT_EQ(copy.count(resentLine()), 41) << "above the list and each of the 40 item tickets";
    EXPECT_EQ(copy.count(toBig5(QStringLiteral("牛肉麵39"))), 2) << "on the list and its own ticket";
}

struct StatusCase {
    std::optional<unsigned char> printer;
    std::optional<unsigned char> paper;
    const char* hold; // empty: the job goes
};

TEST(PrinterStatus, OfflineAndPaperOutHoldTheJobSilenceDoesNot) {
    const StatusCase cases[] = {
        {0x12, 0x12, ""},                 // ready, paper present
        {0x1a, 0x12, "printer offline"},  // bit 3 of the printer status
        {0x12, 0x72, "paper out"},        // bits 5 and 6 of the paper status
        {0x12, 0x1e, ""},                 // paper near its end still prints
        {std::nullopt, std::nullopt, ""}, // reports no status
        {0x12, std::nullopt, ""},
        {0xff, 0xff, ""}, // not a status byte at all
    };
    for (const StatusCase& c : cases)
        EXPECT_EQ(statusHoldReason(c.printer, c.paper), QString::fromLatin1(c.hold))
            << int(c.printer.value_or(0)) << ' ' << int(c.paper.value_or(0));
}

TEST_P(PrintSpoolerTest, StatusAnswersHoldTheJobUntilThePrinterIsReady) {
    restartSpooler(30, 60);
    FakePrinter printer;
    printer.printerStatus = 0x1a; // offline
    printer.paperStatus = 0x12;
    ASSERT_TRUE(printer.listen());
    mapLpt2(QStringLiteral("tcp://127.0.0.1:%1").arg(printer.port()));
    ASSERT_TRUE(form.TM_LPTtogo(QStringLiteral("T1"), QStringLiteral("3"), kTime, QStringLiteral("LPT2")));
    const qint64 id = form.lastJobId();

    ASSERT_TRUE(QTest::qWaitFor([&] { return job(id).attempts >= 2; }, 20000));
    EXPECT_EQ(job(id).lastError, QStringLiteral("LPT2: printer offline"));
    printer.printerStatus = 0x12;
    printer.paperStatus = 0x72; // back online, out of paper
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return job(id).lastError == QStringLiteral("LPT2: paper out"); }, 20000));
    for (const QByteArray& bytes : printer.jobs)
        EXPECT_TRUE(bytes.isEmpty()); // nothing but status requests so far

    printer.paperStatus = 0x12;
    ASSERT_TRUE(waitForState(id, PrintJobState::Done));
    EXPECT_TRUE(printer.jobs.last().startsWith(EscPosBytes().jobStart().bytes()));
    EXPECT_TRUE(printer.jobs.last().contains(toBig5(QStringLiteral("<號碼單> T1"))));
}

// A name is looked up on the printer's delivery thread before it connects;
// one that is not found holds the job like a printer that is off.
TEST_P(PrintSpoolerTest, NetworkPrinterNamedByItsHostNameIsLookedUpFirst) {
    restartSpooler(30, 60);
    FakePrinter printer;
    ASSERT_TRUE(printer.listen());
    const QString unknown = QStringLiteral("nosuchprinter.invalid:%1").arg(printer.port());
    mapLpt2(QStringLiteral("tcp://") + unknown);
    ASSERT_TRUE(form.TM_LPTtogo(QStringLiteral("T1"), QStringLiteral("3"), kTime, QStringLiteral("LPT2")));
    const qint64 id = form.lastJobId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job(id).lastError.isEmpty(); }, 20000));
    EXPECT_TRUE(job(id).lastError.startsWith(unknown + QStringLiteral(": ")))
        << job(id).lastError.toStdString();
    EXPECT_NE(job(id).state, PrintJobState::Done);

    mapLpt2(QStringLiteral("tcp://localhost:%1").arg(printer.port()));
    ASSERT_TRUE(waitForState(id, PrintJobState::Done));
    // The printer took every byte; this side reads them as its events run.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !printer.jobs.isEmpty() &&
                   printer.jobs.last().contains(toBig5(QStringLiteral("<號碼單> T1")));
        },
        5000));
}

TEST_P(PrintSpoolerTest, FinalFailureUnmarksOnlyTheItemsStillCarryingItsNumber) {
    spooler.reset(); // the job waits until the marks are set up
    mapLpt2(QStringLiteral("tcp://127.0.0.1:%1").arg(unusedPort()));
    addItem(ItemRow(QStringLiteral("咖啡")));
    addItem(ItemRow(QStringLiteral("紅茶")));
    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT2"),
                                 QStringLiteral("Y"), QStringLiteral("N")));
    const qint64 id = form.lastJobId();
    // A later submission in the same second printed under its own number.
    run(QStringLiteral("UPDATE ORDERI SET KPMark = '0002' WHERE ItemName = '紅茶'"));
    restartSpooler(0, 60); // no retries: the first failure is final
    ASSERT_TRUE(waitForState(id, PrintJobState::Failed));
    EXPECT_EQ(kpMarks(), QStringLiteral("[][0002]"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return errorRecordsNaming(QStringLiteral("frmTM88II_TM_LPTKPort")) == 1; }, 5000));
}

TEST_P(PrintSpoolerTest, JobsAreDeliveredInOrderAndOperatorCommandsChangeThem) {
    WriteIni(processSettings().IniFile, QStringLiteral("PARAM"), QStringLiteral("GCNT"), connectionString());
    restartSpooler(30, 60);
    const quint16 deadPort = unusedPort();
    mapLpt2(QStringLiteral("tcp://127.0.0.1:%1").arg(deadPort));
    addItem(ItemRow(QStringLiteral("咖啡")));
    addItem(ItemRow(QStringLiteral("紅茶")).setOrderTime(QStringLiteral("12:40:00")));
    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT2"),
                                 QStringLiteral("Y"), QStringLiteral("N")));
    const qint64 first = form.lastJobId();
    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, QStringLiteral("12:40:00"), QStringLiteral("PK"),
                                 QStringLiteral("LPT2"), QStringLiteral("Y"), QStringLiteral("N")));
    const qint64 second = form.lastJobId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return job(first).attempts >= 1; }, 20000));
    EXPECT_EQ(job(second).attempts, 0); // waits behind the first

    auto tcpsrv = [&](const QStringList& words, QString* out = nullptr) {
        QProcess p;
        p.start(QStringLiteral(TCPSRV_BIN), QStringList{QStringLiteral("--home"), folder()} + words);
        EXPECT_TRUE(p.waitForFinished(20000));
        if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitCode();
    };
    QString text;
    EXPECT_EQ(tcpsrv({QStringLiteral("printers")}, &text), 0);
    EXPECT_TRUE(text.contains(QStringLiteral("LPT2")) && text.contains(QStringLiteral("2 queued")))
        << text.toStdString();

    // The second ticket is cancelled: its items lose their mark.
    EXPECT_EQ(tcpsrv({QStringLiteral("jobs"), QStringLiteral("cancel"), QString::number(second)}, &text), 0);
    EXPECT_TRUE(text.contains(QStringLiteral("cancelled"))) << text.toStdString();
    EXPECT_EQ(kpMarks(), QStringLiteral("[0001][]"));
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("frmTM88II_TM_LPTKPort")), 1);

    // The first goes to LPT1 instead, and arrives there.
    EXPECT_EQ(tcpsrv({QStringLiteral("jobs"), QStringLiteral("redirect"), QString::number(first),
                      QStringLiteral("lpt1")},
                     &text),
              0);
    EXPECT_TRUE(text.contains(QStringLiteral("redirected from LPT2 to LPT1"))) << text.toStdString();
    ASSERT_TRUE(waitForState(first, PrintJobState::Done));
    const QByteArray delivered = printed();
    EXPECT_EQ(delivered.count(toBig5(QStringLiteral("PK出菜單-0001"))), 1);

    // Lost on paper: the reprint is titled 補印單 with the same number.
    EXPECT_EQ(tcpsrv({QStringLiteral("jobs"), QStringLiteral("reprint"), QString::number(first)}, &text), 0);
    EXPECT_TRUE(text.contains(QStringLiteral("PK補印單-0001"))) << text.toStdString();
    const QByteArray again = printed().mid(delivered.size());
    EXPECT_TRUE(again.contains(toBig5(QStringLiteral(" <<PK補印單-0001>>"))));
    EXPECT_EQ(nextNumber(QStringLiteral("PK")), 3); // no number drawn for it

    EXPECT_EQ(tcpsrv({QStringLiteral("jobs"), QStringLiteral("--all")}, &text), 0);
    EXPECT_EQ(text.count(u'\n'), 3) << text.toStdString();
    EXPECT_EQ(tcpsrv({QStringLiteral("jobs"), QStringLiteral("retry"), QString::number(first)}),
              1); // delivered: reprint it
    EXPECT_EQ(tcpsrv({QStringLiteral("jobs"), QStringLiteral("cancel"), QStringLiteral("999")}), 1);
    EXPECT_EQ(tcpsrv({QStringLiteral("jobs"), QStringLiteral("redirect"), QString::number(first),
                      QStringLiteral("EPSONTM")}),
              2);
}

// Jobs the spooler was delivering when the server died stay printing, and
// may be on paper. The operator's cancel says so, a retry prints the ticket
// with the resent line on top; a job that never left says neither.
TEST_P(PrintSpoolerTest, OperatorCommandsOnAJobThatMayBeOnPaperSaySo) {
    spooler.reset();
    WriteIni(processSettings().IniFile, QStringLiteral("PARAM"), QStringLiteral("GCNT"), connectionString());
    auto slip = [&](const QString& table) {
        EXPECT_TRUE(form.TM_LPTtogo(table, QStringLiteral("3"), kTime, QStringLiteral("LPT1")));
        return form.lastJobId();
    };
    auto caughtPrinting = [&](qint64 id) { // as the spooler leaves it, killed mid-delivery
        PrintJob j = job(id);
        j.state = PrintJobState::Printing;
        j.attempts = 1;
        j.mayBePrinted = true;
        bool changed = false;
        OpError error;
        ASSERT_TRUE(updatePrintJob(shop.main, j, PrintJobState::Queued, &changed, &error))
            << error.description.toStdString();
        ASSERT_TRUE(changed);
    };
    const qint64 cancelled = slip(QStringLiteral("T1"));
    const qint64 retried = slip(QStringLiteral("T2"));
    const qint64 neverSent = slip(QStringLiteral("T3"));
    caughtPrinting(cancelled);
    caughtPrinting(retried);
    auto tcpsrv = [&](const QString& verb, qint64 id, QString* out) {
        QProcess p;
        QStringList words{QStringLiteral("--home"), folder(), QStringLiteral("jobs")};
        if (!verb.isEmpty()) words << verb << QString::number(id);
        p.start(QStringLiteral(TCPSRV_BIN), words);
        EXPECT_TRUE(p.waitForFinished(20000));
        *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitCode();
    };
    QString text; // the reply and the activity line
    EXPECT_EQ(tcpsrv(QStringLiteral("cancel"), cancelled, &text), 0);
    EXPECT_TRUE(text.split(u'\n').contains(
        QStringLiteral("job %1 cancelled; it was printing on LPT1 and may already be on paper")
            .arg(cancelled)))
        << text.toStdString();
    EXPECT_EQ(tcpsrv(QStringLiteral("cancel"), neverSent, &text), 0);
    EXPECT_TRUE(text.split(u'\n').contains(QStringLiteral("job %1 cancelled").arg(neverSent)))
        << text.toStdString();
    EXPECT_EQ(tcpsrv(QStringLiteral("retry"), retried, &text), 0);
    EXPECT_TRUE(job(retried).mayBePrinted) << "a retry does not make it unprinted";
    EXPECT_EQ(tcpsrv(QString(), 0, &text), 0); // the list of jobs waiting
    EXPECT_TRUE(text.contains(
        QRegularExpression(QStringLiteral("^%1  queued .* may already be on paper$").arg(retried),
                           QRegularExpression::MultilineOption)))
        << text.toStdString();

    restartSpooler(30, 60);
    ASSERT_TRUE(waitForState(retried, PrintJobState::Done));
    const QByteArray bytes = printed();
    EXPECT_TRUE(bytes.startsWith(EscPosBytes().jobStart().bytes() + resentLine()));
    EXPECT_EQ(bytes.count(resentLine()), 1);
    EXPECT_EQ(bytes.count(toBig5(QStringLiteral("<號碼單> T2"))), 1);
    EXPECT_FALSE(bytes.contains(toBig5(QStringLiteral("<號碼單> T1"))));
    EXPECT_FALSE(bytes.contains(toBig5(QStringLiteral("<號碼單> T3"))));
}

// The operator sends a ticket to another printer while its own is still
// trying it, and the other printer takes it up at once. The first attempt
// then fails: the ticket must not go back in the queue, or the printer that
// has it would print it a second time.
TEST_P(PrintSpoolerTest, AnAttemptOvertakenByARedirectLeavesTheJobToItsNewPrinter) {
    restartSpooler(30, 60);
    QTcpServer first; // answers the status request when told
    ASSERT_TRUE(first.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    mapLpt2(QStringLiteral("tcp://127.0.0.1:%1").arg(first.serverPort()));
    FakePrinter second; // reports no status: takes the ticket after waiting a second for one
    ASSERT_TRUE(second.listen());
    WriteIni(processSettings().IniFile, QStringLiteral("PORTS"), QStringLiteral("LPT3"),
             QStringLiteral("tcp://127.0.0.1:%1").arg(second.port()));
    addItem(ItemRow(QStringLiteral("咖啡")));
    ASSERT_TRUE(form.TM_LPTKPort(kOrderPID, kTime, QStringLiteral("PK"), QStringLiteral("LPT2"),
                                 QStringLiteral("Y"), QStringLiteral("N")));
    const qint64 id = form.lastJobId();

    QTcpSocket* peer = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!peer && first.hasPendingConnections()) peer = first.nextPendingConnection();
            return peer && peer->bytesAvailable() >= kStatusQuery.size();
        },
        20000));
    PrintJob redirected = job(id);
    ASSERT_EQ(redirected.state, PrintJobState::Printing);
    redirected.printer = QStringLiteral("LPT3");
    redirected.state = PrintJobState::Queued;
    redirected.attempts = 0;
    bool changed = false;
    OpError error;
    ASSERT_TRUE(updatePrintJob(shop.main, redirected, PrintJobState::Printing, &changed, &error));
    ASSERT_TRUE(changed);
    spooler->wake();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.statusRequests >= 1; }, 20000));
    peer->write(QByteArray("\x1a\x12", 2)); // offline, paper present

    ASSERT_TRUE(waitForState(id, PrintJobState::Done));
    waitForSpooler();
    ASSERT_EQ(second.jobs.size(), 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return second.jobs.first().contains(toBig5(QStringLiteral("PK出菜單-0001"))); }, 5000));
    EXPECT_TRUE(second.jobs.first().startsWith(EscPosBytes().jobStart().bytes() + resentLine()))
        << "it was printing when it was redirected";
    EXPECT_EQ(job(id).printer, QStringLiteral("LPT3"));
    EXPECT_EQ(job(id).attempts, 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return errorLog().contains(
                QStringLiteral(
                    "printer LPT2 not ready: LPT2: printer offline (job %1 went to LPT3 meanwhile)")
                    .arg(id));
        },
        5000))
        << errorLog().toStdString();
}

// The job table refuses one job's outcome for a while, as it does while the
// database is away: the outcome is kept and written once the table takes it,
// and meanwhile that printer takes nothing else. Had the job been tried
// again, a ticket already printed would come out twice. A final failure
// and its unmarked items go in one step, whose commit may be what fails
// (PostgreSQL: a check deferred to the commit).
TEST_P(PrintSpoolerTest, OutcomeTheTableRefusesIsKeptAndItsPrinterWaits) {
    const bool sqlite = GetParam() == DbEngine::SQLite;
    const QString refusal = QStringLiteral("the disk is not there");
    auto refuseOutcomeOf = [&](qint64 id, bool atCommit) {
        if (sqlite) {
            run(QStringLiteral(
                    "CREATE TRIGGER refuse_outcome BEFORE UPDATE ON PRINTJOB WHEN OLD.JobID = %1 AND "
                    "NEW.JobState <> 'printing' BEGIN SELECT RAISE(ABORT, '%2'); END")
                    .arg(id)
                    .arg(refusal));
            return;
        }
        run(QStringLiteral("CREATE OR REPLACE FUNCTION refuse_outcome() RETURNS trigger AS $$ BEGIN RAISE "
                           "EXCEPTION '%1'; END $$ LANGUAGE plpgsql")
                .arg(refusal));
        run(QStringLiteral("CREATE %1 refuse_outcome %2 UPDATE ON PRINTJOB %3 FOR EACH ROW WHEN (OLD.JobID "
                           "= %4 AND NEW.JobState <> 'printing') EXECUTE FUNCTION refuse_outcome()")
                .arg(atCommit ? QStringLiteral("CONSTRAINT TRIGGER") : QStringLiteral("TRIGGER"),
                     atCommit ? QStringLiteral("AFTER") : QStringLiteral("BEFORE"),
                     atCommit ? QStringLiteral("DEFERRABLE INITIALLY DEFERRED") : QString())
                .arg(id));
    };
    auto takeOutcomes = [&] {
        run(sqlite ? QStringLiteral("DROP TRIGGER refuse_outcome")
                   : QStringLiteral("DROP TRIGGER refuse_outcome ON PRINTJOB"));
    };
    auto slip = [&](const QString& table, const QString& printer) {
        EXPECT_TRUE(form.TM_LPTtogo(table, QStringLiteral("3"), kTime, printer));
        return form.lastJobId();
    };
    WriteIni(processSettings().IniFile, QStringLiteral("PORTS"), QStringLiteral("LPT3"),
             QStringLiteral("file://") + path(QStringLiteral("lpt3.bin")));

    struct Case {
        const char* printer;    // where the first job goes
        bool printerTakesIt;    // LPT1 is a file; LPT2 refuses connections
        const QString endState; // of the first job, once its outcome is written
        bool atCommit;          // the refusal comes with the commit of the outcome's step
    };
    const Case cases[] = {{"LPT1", true, PrintJobState::Done, false},
                          {"LPT2", false, PrintJobState::Failed, false},
                          {"LPT2", false, PrintJobState::Failed, true}};
    mapLpt2(QStringLiteral("tcp://127.0.0.1:%1").arg(unusedPort()));
    int number = 0;
    for (const Case& c : cases) {
        if (c.atCommit && sqlite) continue; // SQLite checks nothing at the commit of these tables
        SCOPED_TRACE(c.printer);
        SCOPED_TRACE(c.atCommit ? "refused at the commit" : "refused by the statement");
        spooler.reset(); // the jobs wait until the refusal is in place
        const QString printer = QString::fromLatin1(c.printer);
        const QString first = QStringLiteral("T%1").arg(++number);
        const qint64 refused = slip(first, printer);
        const qint64 behind = slip(QStringLiteral("T%1").arg(++number), printer);
        refuseOutcomeOf(refused, c.atCommit);
        const qsizetype refusalsBefore = errorLog().count(refusal);
        restartSpooler(0, 60); // a failure is final at once

        ASSERT_TRUE(QTest::qWaitFor([&] { return errorLog().count(refusal) > refusalsBefore; }, 20000));
        // Passes go on meanwhile: a job on another printer is delivered.
        const qint64 elsewhere = slip(QStringLiteral("T%1").arg(++number), QStringLiteral("LPT3"));
        ASSERT_TRUE(waitForState(elsewhere, PrintJobState::Done));
        EXPECT_EQ(job(refused).state, PrintJobState::Printing);
        EXPECT_EQ(job(refused).attempts, 1);
        EXPECT_EQ(job(behind).attempts, 0);

        takeOutcomes();
        ASSERT_TRUE(waitForState(refused, c.endState));
        ASSERT_TRUE(waitForState(behind, c.endState));
        EXPECT_EQ(job(refused).attempts, 1);
        EXPECT_EQ(errorLog().count(refusal), refusalsBefore + 1); // said once, not once per pass
        if (c.printerTakesIt) {
            const QByteArray bytes = readBytes(QStringLiteral("lpt1.bin"));
            EXPECT_EQ(bytes.count(toBig5(QStringLiteral("<號碼單> ") + first)), 1);
            EXPECT_EQ(bytes.count(toBig5(QStringLiteral("<號碼單> T%1").arg(number - 1))), 1);
        }
    }
}

// What a pass of the spooler looks at: the first job still to deliver of
// each printer, whatever the letter case of its name, and only this server's.
TEST_P(PrintSpoolerTest, EachPrinterShowsOnlyTheHeadOfItsQueue) {
    spooler.reset(); // the jobs stay as they are made
    auto add = [&](const QString& printer, const QString& state,
                   const QString& server = localPrintServerId()) {
        PrintJob j;
        j.printer = printer;
        j.kind = QStringLiteral("KPort");
        j.serverId = server;
        OpError error;
        EXPECT_TRUE(insertPrintJob(shop.main, j, &error)) << error.description.toStdString();
        if (state != PrintJobState::Queued) {
            j.state = state;
            EXPECT_TRUE(updatePrintJob(shop.main, j, QString(), nullptr, &error))
                << error.description.toStdString();
        }
        return j.id;
    };
    const qint64 done = add(QStringLiteral("LPT2"), PrintJobState::Done);
    const qint64 lowerCase = add(QStringLiteral("lpt2"), PrintJobState::Queued);
    const qint64 upperCase = add(QStringLiteral("LPT2"), PrintJobState::Queued);
    add(QStringLiteral("LPT3"), PrintJobState::Queued, QStringLiteral("another server"));
    const qint64 printing = add(QStringLiteral("LPT1"), PrintJobState::Printing);
    add(QStringLiteral("LPT1"), PrintJobState::Queued);
    add(QStringLiteral("LPT4"), PrintJobState::Failed);
    // Names whose order differs by the engine's collation: each is found.
    const qint64 bar = add(QStringLiteral("bar"), PrintJobState::Queued);
    add(QStringLiteral("bar"), PrintJobState::Queued);
    add(QStringLiteral("Kitchen"), PrintJobState::Done);
    const qint64 kitchen = add(QStringLiteral("Kitchen"), PrintJobState::Printing);
    const qint64 zed = add(QStringLiteral("Z-Laser"), PrintJobState::Queued);
    ASSERT_LT(done, lowerCase);

    auto heads = [&] {
        QList<PrintJob> jobs;
        OpError error;
        EXPECT_TRUE(listNextPrintJobs(shop.main, localPrintServerId(), &jobs, &error))
            << error.description.toStdString();
        QList<qint64> ids;
        for (const PrintJob& j : jobs)
            ids << j.id;
        return ids;
    };
    EXPECT_EQ(heads(), (QList<qint64>{lowerCase, printing, bar, kitchen, zed}));
    PrintJob first = job(lowerCase);
    first.state = PrintJobState::Done;
    OpError error;
    ASSERT_TRUE(updatePrintJob(shop.main, first, PrintJobState::Queued, nullptr, &error));
    EXPECT_EQ(heads(), (QList<qint64>{upperCase, printing, bar, kitchen, zed}));
}

TEST_P(PrintSpoolerTest, StoredDocumentKeepsBytesAndPauses) {
    JobDocument document;
    document.append(QByteArray("\x1b\x40", 2));
    document.pause(500);
    document.append(toBig5(QStringLiteral("點單\r\n")));
    document.append(QByteArray(1, '\0'));
    JobDocument back;
    ASSERT_TRUE(JobDocument::fromStoredText(document.toStoredText(), &back));
    ASSERT_EQ(back.pieces().size(), 3);
    EXPECT_EQ(back.pieces()[1].pauseMs, 500);
    EXPECT_EQ(back.bytes(), document.bytes());
    EXPECT_FALSE(JobDocument::fromStoredText(QStringLiteral("not*base64"), &back));
    EXPECT_FALSE(JobDocument::fromStoredText(QStringLiteral("QgAAAAo="), &back)); // claims 10 bytes, has none
}

INSTANTIATE_TEST_SUITE_P(Engines, PrintSpoolerTest, allDbEngines(), engineName);

} // namespace
