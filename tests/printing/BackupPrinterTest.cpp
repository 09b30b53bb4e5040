#include "base/Ini.h"
#include "db/PrintJobTable.h"
#include "printing/EscPosBytes.h"
#include "printing/FakePrinter.h"
#include "printing/RawPrintDbTest.h"
#include "printing/forms/ReceiptPrinter.h"
#include "printing/spool/BackupChains.h"

#include <QElapsedTimer>
#include <QTest>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

const QString kTime = QStringLiteral("12:30:15");
const QString kLpt2 = QStringLiteral("LPT2");

// LPT2 a network printer on loopback, LPT3 a file, and a spooler that
// passes a printer over after 1 s.
class BackupPrinterTest : public RawPrintDbTest {
protected:
    void SetUp() override {
        RawPrintDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        addHeader(HeaderRow{});
        mapPort(QStringLiteral("LPT3"), QStringLiteral("file://") + path(QStringLiteral("lpt3.bin")));
    }

    void startSpooler(const QList<QPair<QString, QString>>& backups, double alertSeconds = 60) {
        spooler.reset();
        PrintSpooler::Settings s;
        s.connectionString = connectionString();
        s.serverId = localPrintServerId();
        s.pollMs = 50;
        s.firstRetryMs = 100;
        s.longestRetryMs = 400;
        s.alertSeconds = alertSeconds;
        s.backups = BackupChains(backups);
        s.failoverSeconds = 1;
        s.probeMs = 100;
        spooler = std::make_unique<PrintSpooler>(s);
        spooler->start();
    }
    void mapPort(const QString& port, const QString& target) {
        WriteIni(processSettings().IniFile, QStringLiteral("PORTS"), port, target);
    }
    QString refusingPrinter() { return QStringLiteral("tcp://127.0.0.1:%1").arg(unusedPort()); }
    qint64 slip(const QString& table) {
        EXPECT_TRUE(form.TM_LPTtogo(table, QStringLiteral("3"), kTime, kLpt2));
        return form.lastJobId();
    }
    static QByteArray backupLine(const QString& original) {
        return EscPosBytes().normal().line(QStringLiteral("**備援列印 原印表機: %1**").arg(original));
    }
    QString kpMarks() {
        QString marks;
        DbResult r = shop.main.execute(QStringLiteral("SELECT KPMark FROM ORDERI ORDER BY ListNo"));
        while (r.next())
            marks += u'[' + r.text(0).trimmed() + u']';
        return marks;
    }
    bool loudEntry(const QString& text) {
        return QTest::qWaitFor([&] { return errorLog().contains(text); }, 10000);
    }

    // The primary goes down as the case makes it, its ticket comes out on
    // the backup after the failover time, with the backup line; once the
    // primary is back the next ticket is its own again.
    void failoverAndBack(FakePrinter& printer, const std::function<void()>& bringBack) {
        startSpooler({{kLpt2, QStringLiteral("LPT3")}});
        addItem(ItemRow(QStringLiteral("咖啡")));
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(form.TM_LPTKPort(QStringLiteral("A05-1"), kTime, QStringLiteral("PK"), kLpt2,
                                     QStringLiteral("Y"), QStringLiteral("N")));
        const qint64 ticket = form.lastJobId();
        ASSERT_TRUE(waitForState(ticket, PrintJobState::Done));
        EXPECT_GE(clock.elapsed(), 1000);
        EXPECT_EQ(job(ticket).printer, QStringLiteral("LPT3"));
        EXPECT_EQ(job(ticket).origPrinter, kLpt2);
        EXPECT_EQ(kpMarks(), QStringLiteral("[0001]")); // the job's own number stays on its items
        const QByteArray onBackup = readBytes(QStringLiteral("lpt3.bin"));
        EXPECT_TRUE(onBackup.startsWith(
            EscPosBytes().jobStart().bytes() + backupLine(kLpt2) +
            EscPosBytes().wide().spacing(70).line(QStringLiteral(" <<PK出菜單-0001>>")).bytes()));
        EXPECT_EQ(onBackup.count(toBig5(QStringLiteral("PK出菜單-0001"))), 1);
        ASSERT_TRUE(loudEntry(
            QStringLiteral("its jobs go to LPT3, 1 moved from order A05-1 (job %1) on").arg(ticket)));

        // While LPT2 is passed over its new jobs go straight to the backup.
        const qint64 meanwhile = slip(QStringLiteral("T1"));
        ASSERT_TRUE(waitForState(meanwhile, PrintJobState::Done));
        EXPECT_EQ(job(meanwhile).printer, QStringLiteral("LPT3"));
        EXPECT_EQ(readBytes(QStringLiteral("lpt3.bin")).count(backupLine(kLpt2)), 2);

        bringBack();
        ASSERT_TRUE(loudEntry(QStringLiteral("printer LPT2 is back")));
        const qint64 after = slip(QStringLiteral("T2"));
        ASSERT_TRUE(waitForState(after, PrintJobState::Done));
        EXPECT_EQ(job(after).printer, kLpt2);
        EXPECT_TRUE(job(after).origPrinter.isEmpty());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !printer.jobs.isEmpty() &&
                       printer.jobs.last().contains(toBig5(QStringLiteral("<號碼單> T2")));
            },
            5000));
        const QByteArray onPrimary = printer.jobs.join();
        EXPECT_FALSE(onPrimary.contains(toBig5(QStringLiteral("備援列印"))));
        EXPECT_FALSE(onPrimary.contains(toBig5(QStringLiteral("PK出菜單")))) << "moved jobs stay moved";
        EXPECT_FALSE(readBytes(QStringLiteral("lpt3.bin")).contains(toBig5(QStringLiteral("<號碼單> T2"))));
        EXPECT_EQ(errorLog().count(QStringLiteral("is not taking jobs")), 1);
        EXPECT_EQ(errorLog().count(QStringLiteral("is back")), 1);
    }

    ReceiptPrinter form{shop.main, day, queue};
};

TEST_P(BackupPrinterTest, RefusingPrinterHandsItsTicketsToTheBackupUntilItIsBack) {
    const quint16 port = unusedPort();
    mapPort(kLpt2, QStringLiteral("tcp://127.0.0.1:%1").arg(port));
    FakePrinter printer;
    failoverAndBack(printer, [&] { ASSERT_TRUE(printer.listen(port)); });
}

TEST_P(BackupPrinterTest, PaperOutByStatusBytesHandsTheTicketsOverTheSameWay) {
    FakePrinter printer;
    printer.printerStatus = 0x12;
    printer.paperStatus = 0x72;
    ASSERT_TRUE(printer.listen());
    mapPort(kLpt2, QStringLiteral("tcp://127.0.0.1:%1").arg(printer.port()));
    failoverAndBack(printer, [&] { printer.paperStatus = 0x12; });
}

TEST_P(BackupPrinterTest, ChainOfThreeWithTheFirstTwoDownPrintsOnTheThird) {
    mapPort(kLpt2, refusingPrinter());
    mapPort(QStringLiteral("LPT4"), refusingPrinter());
    startSpooler({{kLpt2, QStringLiteral("LPT4")}, {QStringLiteral("LPT4"), QStringLiteral("LPT3")}});
    QElapsedTimer clock;
    clock.start();
    const qint64 first = slip(QStringLiteral("T1"));
    ASSERT_TRUE(waitForState(first, PrintJobState::Done));
    EXPECT_GE(clock.elapsed(), 2000); // a failover time on each of the two
    EXPECT_EQ(job(first).printer, QStringLiteral("LPT3"));
    EXPECT_EQ(job(first).origPrinter, kLpt2) << "the printer it was made for, not the one it passed";
    ASSERT_TRUE(loudEntry(QStringLiteral("printer LPT4 is not taking jobs: its jobs go to LPT3")));

    const qint64 second = slip(QStringLiteral("T2"));
    ASSERT_TRUE(waitForState(second, PrintJobState::Done));
    EXPECT_EQ(job(second).printer, QStringLiteral("LPT3"));
    const QByteArray bytes = readBytes(QStringLiteral("lpt3.bin"));
    EXPECT_EQ(bytes.count(backupLine(kLpt2)), 2);
    EXPECT_EQ(bytes.count(toBig5(QStringLiteral("<號碼單> T1"))), 1);
    EXPECT_EQ(bytes.count(toBig5(QStringLiteral("<號碼單> T2"))), 1);
}

// With the whole chain down the jobs wait on the last printer they reached,
// and the operator hears of it as of any printer that does not print.
TEST_P(BackupPrinterTest, AWholeChainDownStillRaisesThePrinterAlert) {
    mapPort(kLpt2, refusingPrinter());
    mapPort(QStringLiteral("LPT4"), refusingPrinter());
    startSpooler({{kLpt2, QStringLiteral("LPT4")}}, 2);
    const qint64 id = slip(QStringLiteral("T1"));
    ASSERT_TRUE(loudEntry(QStringLiteral("printer LPT4 is not printing")));
    EXPECT_EQ(job(id).printer, QStringLiteral("LPT4"));
    EXPECT_EQ(job(id).origPrinter, kLpt2);
    EXPECT_NE(job(id).state, PrintJobState::Done);
}

TEST_P(BackupPrinterTest, LoopAndRawToPageBackupsAreRefusedAtStartAndTheJobsStay) {
    mapPort(kLpt2, refusingPrinter());
    startSpooler({{kLpt2, QStringLiteral("LPT4")},
                  {QStringLiteral("LPT4"), kLpt2},
                  {QStringLiteral("LPT1"), QStringLiteral("Kitchen_Laser")}});
    ASSERT_TRUE(loudEntry(QStringLiteral("LPT2 -> LPT4 -> LPT2")));
    ASSERT_TRUE(loudEntry(QStringLiteral("LPT1=Kitchen_Laser")));
    const qint64 id = slip(QStringLiteral("T1"));
    // Well past the failover time (pauses of 0.1, 0.2, 0.4, 0.4 s): still on LPT2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return job(id).attempts >= 5; }, 20000));
    EXPECT_EQ(job(id).printer, kLpt2);
    EXPECT_FALSE(errorLog().contains(QStringLiteral("is not taking jobs")));
}

// A ticket that may be on paper already (an earlier attempt broke off) and
// comes out on the backup carries both lines, the resent line first.
TEST_P(BackupPrinterTest, ATicketResentOnTheBackupCarriesBothLines) {
    spooler.reset();
    mapPort(kLpt2, refusingPrinter());
    const qint64 id = slip(QStringLiteral("T1"));
    run(QStringLiteral("UPDATE PRINTJOB SET MayBePrinted = 1 WHERE JobID = %1").arg(id));
    startSpooler({{kLpt2, QStringLiteral("LPT3")}});
    ASSERT_TRUE(waitForState(id, PrintJobState::Done));
    EXPECT_EQ(job(id).printer, QStringLiteral("LPT3"));
    EXPECT_TRUE(readBytes(QStringLiteral("lpt3.bin"))
                    .startsWith(EscPosBytes().jobStart().bytes() +
                                EscPosBytes().normal().line(QStringLiteral("**重送 可能已出單**")).bytes() +
                                backupLine(kLpt2)));
}

// A job table made before jobs could move, or knew whether they may be on
// paper, gets the columns at start, its jobs kept: one caught printing may
// be on paper. A move then remembers where each was made for.
TEST_P(BackupPrinterTest, AnOlderJobTableGetsTheColumnsItLacks) {
    spooler.reset();
    const qint64 old = slip(QStringLiteral("T1"));
    const qint64 caught = slip(QStringLiteral("T2"));
    run(QStringLiteral("UPDATE PRINTJOB SET JobState = 'printing' WHERE JobID = %1").arg(caught));
    run(QStringLiteral("ALTER TABLE PRINTJOB DROP COLUMN OrigPrinter"));
    run(QStringLiteral("ALTER TABLE PRINTJOB DROP COLUMN MayBePrinted"));
    const bool postgres = GetParam() != DbEngine::SQLite;
    // Nor has it the index that finds the head of each printer's queue.
    if (postgres) run(QStringLiteral("DROP INDEX PRINTJOB_Head"));
    OpError error;
    ASSERT_TRUE(ensurePrintJobTable(shop.main, &error)) << error.description.toStdString();
    ASSERT_TRUE(ensurePrintJobTable(shop.main, &error)) << "a second start finds it there";
    if (postgres)
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'printjob_head'")),
                  QStringLiteral("1"));
    EXPECT_TRUE(job(old).origPrinter.isEmpty());
    EXPECT_FALSE(job(old).mayBePrinted);
    EXPECT_TRUE(job(caught).mayBePrinted);
    const qint64 made = slip(QStringLiteral("T3")); // the new columns take new jobs
    EXPECT_FALSE(job(made).mayBePrinted);
    int moved = 0;
    ASSERT_TRUE(moveQueuedPrintJobs(shop.main, localPrintServerId(), QStringLiteral("lpt2"),
                                    QStringLiteral("LPT3"), &moved, &error))
        << error.description.toStdString();
    EXPECT_EQ(moved, 2) << "the queued ones, not the one printing";
    EXPECT_EQ(job(old).printer, QStringLiteral("LPT3"));
    EXPECT_EQ(job(old).origPrinter, kLpt2);
    ASSERT_TRUE(moveQueuedPrintJobs(shop.main, localPrintServerId(), QStringLiteral("LPT3"),
                                    QStringLiteral("LPT1"), &moved, &error));
    EXPECT_EQ(job(old).origPrinter, kLpt2) << "moved on, it keeps the first";
}

INSTANTIATE_TEST_SUITE_P(Engines, BackupPrinterTest, allDbEngines(), engineName);

} // namespace
