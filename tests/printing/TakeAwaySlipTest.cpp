/*
 * Checks the take-away number slip that ReceiptPrinter::TM_LPTtogo prints, once for each database
 * engine. The fixture points the COM1 port at a file, so a test can compare the exact ESC/POS
 * bytes the spooler writes there. A port with no such setting must be refused before any job is
 * queued.
 */
#include "base/Ini.h"
#include "db/BusinessDay.h"
#include "db/ShopDatabase.h"
#include "printing/EscPosBytes.h"
#include "printing/RawPrintDbTest.h"
#include "printing/escpos/EscPosWriter.h"
#include "printing/forms/ReceiptPrinter.h"

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

// The number slip reads nothing from the shop's tables; its job goes
// through the job table like every other.
class TakeAwaySlip : public RawPrintDbTest {
protected:
    void SetUp() override {
        RawPrintDbTest::SetUp();
        // A skipped engine or a failed base setup leaves nothing to configure, so the step stops
        // there.
        if (IsSkipped() || HasFatalFailure()) return;
        WriteIni(processSettings().IniFile, QStringLiteral("PORTS"), QStringLiteral("COM1"),
                 QStringLiteral("file://") + path(QStringLiteral("togo.bin")));
    }
    ReceiptPrinter form{shop.main, day, queue};
};

TEST_P(TakeAwaySlip, TableNameAndSequenceInBigPrint) {
    // The port name is given in lower case yet matches the COM1 entry written in SetUp.
    ASSERT_TRUE(form.TM_LPTtogo(QStringLiteral("外帶3"), QStringLiteral("12"), QStringLiteral("12:30:15"),
                                QStringLiteral("com1")));
    const QByteArray expected = EscPosBytes()
                                    .jobStart()
                                    .big()
                                    .line(QStringLiteral("  <號碼單> 外帶3"))
                                    .normal()
                                    .line()
                                    .line(QStringLiteral("  點單時間:12:30:15"))
                                    .line(QStringLiteral("\r\n"))
                                    .big()
                                    .line(QStringLiteral("        序號: 12"))
                                    .normal()
                                    .line(QString(13, u' ') + QString(20, u'-'))
                                    .line()
                                    .line(QStringLiteral("  <2024/01/05>"))
                                    .jobEnd(5);
    waitForSpooler();
    EXPECT_EQ(readBytes(QStringLiteral("togo.bin")), expected);
}

TEST_P(TakeAwaySlip, RefusedPortSendsNothing) {
    EXPECT_FALSE(form.TM_LPTtogo(QStringLiteral("T1"), QStringLiteral("1"), QStringLiteral("12:30:15"),
                                 QStringLiteral("EPSONTM")));
    waitForSpooler();
    // Neither a file nor a row in PRINTJOB may appear, so the refusal comes before the job reaches
    // the job table.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("togo.bin"))));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PRINTJOB")), QStringLiteral("0"));
}

INSTANTIATE_TEST_SUITE_P(Engines, TakeAwaySlip, allDbEngines(), engineName);

} // namespace
