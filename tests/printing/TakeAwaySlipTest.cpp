#include "base/Ini.h"
#include "db/BusinessDay.h"
#include "db/ShopDatabase.h"
#include "printing/EscPosBytes.h"
#include "printing/EscPosWriter.h"
#include "printing/ReceiptPrinter.h"
#include "support/TestHome.h"

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

// No database at all: the number slip needs none.
class TakeAwaySlip : public TestHome {
protected:
    void SetUp() override {
        TestHome::SetUp();
        setPauseForTesting([](int) {});
        WriteIni(processSettings().IniFile, QStringLiteral("PORTS"), QStringLiteral("COM1"),
                 QStringLiteral("file://") + path(QStringLiteral("togo.bin")));
    }
    void TearDown() override {
        setPauseForTesting({});
        TestHome::TearDown();
    }
    ShopDatabase shop; // never opened: the number slip reads nothing
    BusinessDay day;
    ReceiptPrinter form{shop.main, day};
};

TEST_F(TakeAwaySlip, TableNameAndSequenceInBigPrint) {
    day.OpDate = QStringLiteral("2024/01/05");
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
    EXPECT_EQ(readBytes(QStringLiteral("togo.bin")), expected);
}

TEST_F(TakeAwaySlip, RefusedPortSendsNothing) {
    EXPECT_FALSE(form.TM_LPTtogo(QStringLiteral("T1"), QStringLiteral("1"), QStringLiteral("12:30:15"),
                                 QStringLiteral("EPSONTM")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("togo.bin"))));
}

} // namespace
