/*
 * Tests size-based rotation of the trace log (tcpsrv.LOG) and the error log (tcpsrv.ERR). It
 * covers the running limit taken from LogMaxMB in the INI's PARAM section, lines and records that
 * are never split across files, writers on several threads that lose nothing, and the shift of
 * numbered kept copies. keptFiles returns the highest-numbered copy first, down to .1 and then the
 * live file, so joining them restores the order of writing.
 */
#include "logs/LogRotation.h"
#include "base/Ini.h"
#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "support/TestHome.h"
#include "text/Big5.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <memory>
#include <vector>

using namespace tcpsrv;
using tcpsrv::test::ConsoleTestHome;

namespace {

class LogRotationTest : public ConsoleTestHome {
protected:
    void TearDown() override {
        // The limit is shared by every test, so it is reset to its default here to keep it from
        // carrying over.
        LogRotation::readRunningLimit(QString()); // back to the default for the other tests
        ConsoleTestHome::TearDown();
    }
    void setLimitMB(const QString& mb) {
        // Writing the INI alone changes nothing; the limit is taken up only when readRunningLimit
        // is called again.
        WriteIni(processSettings().IniFile, QStringLiteral("PARAM"), QStringLiteral("LogMaxMB"), mb);
        LogRotation::readRunningLimit(processSettings().IniFile);
    }
    // The file and its kept copies, oldest first, as they exist.
    std::vector<QByteArray> keptFiles(const QString& name) const {
        std::vector<QByteArray> files;
        for (int n = LogRotation::kKeptFiles; n >= 1; --n)
            if (QFile::exists(path(name + QLatin1Char('.') + QString::number(n))))
                files.push_back(readBytes(name + QLatin1Char('.') + QString::number(n)));
        if (QFile::exists(path(name))) files.push_back(readBytes(name));
        return files;
    }
};

struct LimitCase {
    const char* iniValue;
    qint64 bytes;
};

TEST_F(LogRotationTest, RunningLimitComesFromLogMaxMB) {
    // Empty, non-numeric, zero and negative values fall back to 50 MB, and fractions are allowed:
    // 0.5 gives 524,288 bytes.
    const LimitCase cases[] = {
        {"", 50 * 1024 * 1024},   {"abc", 50 * 1024 * 1024}, {"0", 50 * 1024 * 1024},
        {"-3", 50 * 1024 * 1024}, {"2", 2 * 1024 * 1024},    {"0.5", 512 * 1024},
    };
    for (const LimitCase& c : cases) {
        setLimitMB(QLatin1String(c.iniValue));
        EXPECT_EQ(LogRotation::runningLimitBytes(), c.bytes) << c.iniValue;
    }
}

TEST_F(LogRotationTest, TraceKeepsEveryLineOnceAndWholeAcrossFiles) {
    setLimitMB(QStringLiteral("0.002")); // 2,097 bytes
    QByteArray expected;
    // 120 lines, each with a zero-padded four-digit number, which passes the small limit several
    // times.
    for (int i = 0; i < 120; ++i) {
        const QString text = QStringLiteral("訂單 %1 已送出").arg(i, 4, 10, QLatin1Char('0'));
        WriteLog(text);
        expected += toBig5(text);
    }
    const std::vector<QByteArray> files = keptFiles(QStringLiteral("tcpsrv.LOG"));
    ASSERT_GE(files.size(), 3u) << "the limit was never reached";
    QByteArray joined;
    for (const QByteArray& file : files) {
        // Every file, the live one included, stays within the limit and ends on a CR LF.
        EXPECT_LE(file.size(), LogRotation::runningLimitBytes());
        EXPECT_TRUE(file.endsWith("\r\n")) << "a line was split between two files";
        for (const QByteArray& line : file.split('\n')) {
            if (line.isEmpty()) continue;
            ASSERT_TRUE(line.endsWith('\r'));
            joined += line.mid(23, line.size() - 24); // after "YYYY-MM-DD HH:MM:SS => ", before CR
        }
    }
    // The joined payloads equal the texts in the order written: nothing was lost, doubled or
    // reordered across the rotations.
    EXPECT_EQ(joined, expected);
}

TEST_F(LogRotationTest, ErrorRecordsStayWholeAcrossFiles) {
    setLimitMB(QStringLiteral("0.001")); // 1,048 bytes: a few records per file
    const int records = 25;
    for (int i = 0; i < records; ++i)
        QuietError(QStringLiteral("fmTCPSrv_MsgServer"), OpError{5, QStringLiteral("第%1筆").arg(i)});
    const std::vector<QByteArray> files = keptFiles(QStringLiteral("tcpsrv.ERR"));
    ASSERT_GE(files.size(), 3u);
    // Each record begins with this Big5 marker. A file that starts with it and ends on a blank
    // line holds only whole records.
    const QByteArray recordStart = toBig5(QStringLiteral("**記錄時間 - "));
    int seen = 0;
    for (const QByteArray& file : files) {
        EXPECT_TRUE(file.startsWith(recordStart)) << "a record was split between two files";
        EXPECT_TRUE(file.endsWith("\r\n\r\n"));
        // Records are walked in file order, so their numbers must run from 0 to 24 without a gap
        // across the files.
        for (int at = file.indexOf(recordStart); at >= 0; at = file.indexOf(recordStart, at + 1)) {
            EXPECT_TRUE(file.mid(at).contains(toBig5(QStringLiteral("第%1筆").arg(seen)))) << seen;
            ++seen;
        }
    }
    EXPECT_EQ(seen, records);
}

TEST_F(LogRotationTest, WritersOnSeveralThreadsLoseNoLine) {
    setLimitMB(QStringLiteral("0.002"));
    const int threads = 4;
    const int linesEach = 30;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        // The pair (t, i) makes every line unique. Each must be found exactly once in all kept
        // files, so concurrent rotation neither drops nor repeats a line.
        workers.emplace_back(QThread::create([t] {
            for (int i = 0; i < linesEach; ++i)
                WriteLog(QStringLiteral("thread %1 line %2 ..........").arg(t).arg(i));
        }));
        workers.back()->start();
    }
    for (auto& w : workers)
        ASSERT_TRUE(w->wait(30000));

    QByteArray all;
    for (const QByteArray& file : keptFiles(QStringLiteral("tcpsrv.LOG"))) {
        EXPECT_TRUE(file.endsWith("\r\n"));
        all += file;
    }
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < linesEach; ++i) {
            const QByteArray line =
                QStringLiteral("thread %1 line %2 ..........\r\n").arg(t).arg(i).toLatin1();
            EXPECT_EQ(all.count(line), 1) << line.constData();
        }
}

TEST_F(LogRotationTest, RotationShiftsKeptFilesAndDropsTheOldest) {
    writeBytes(QStringLiteral("tcpsrv.LOG"), "now");
    for (int n = 1; n <= LogRotation::kKeptFiles; ++n)
        writeBytes(QStringLiteral("tcpsrv.LOG.%1").arg(n), QByteArray::number(n));
    // With the live file and every kept copy present, rotate moves the live file to .1 and each .n
    // up by one, and the oldest copy is dropped. No new live file is created, and no copy appears
    // beyond the kept count.
    ASSERT_TRUE(LogRotation::rotate(path(QStringLiteral("tcpsrv.LOG"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("tcpsrv.LOG"))));
    EXPECT_EQ(readBytes(QStringLiteral("tcpsrv.LOG.1")), "now");
    for (int n = 2; n <= LogRotation::kKeptFiles; ++n)
        EXPECT_EQ(readBytes(QStringLiteral("tcpsrv.LOG.%1").arg(n)), QByteArray::number(n - 1));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("tcpsrv.LOG.6"))));
}

} // namespace
