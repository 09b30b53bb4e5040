/*
 * Tests that the old-log cleanup reads its keep period from the INI and removes only files under
 * the LOG folder that are older than that period. The fixture writes files into a test home and
 * backdates their modification times. The keepDays test walks a table of INI values, and the two
 * start tests run a cleanup over LOG and then check which files are still there.
 */
#include "logs/OldLogFiles.h"
#include "base/Ini.h"
#include "support/TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

using namespace tcpsrv;
using tcpsrv::test::TestHome;

namespace {

class OldLogFilesTest : public TestHome {
protected:
    // A file of the home last modified the given number of days ago.
    void makeFile(const QString& name, double daysOld) {
        // Writes a one-byte file, reopens it and moves its modification time back, e.g. 11 days
        // gives an offset of -950400 seconds.
        writeBytes(name, "x");
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QDateTime when =
            QDateTime::currentDateTime().addSecs(static_cast<qint64>(-daysOld * 24 * 3600));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // Unlike makeFile, which takes a path from the home, this looks only inside LOG/.
    bool exists(const QString& name) const { return QFile::exists(path(QStringLiteral("LOG/") + name)); }
};

struct KeepCase {
    const char* iniValue;
    int days;
};

TEST_F(OldLogFilesTest, KeepDaysComesFromTheIni) {
    // Empty, non-numeric, zero and negative values all fall back to 90; positive values are taken
    // as written.
    const KeepCase cases[] = {{"", 90}, {"abc", 90}, {"0", 90}, {"-5", 90}, {"30", 30}, {"365", 365}};
    for (const KeepCase& c : cases) {
        WriteIni(processSettings().IniFile, QStringLiteral("PARAM"), QStringLiteral("LogKeepDays"),
                 QLatin1String(c.iniValue));
        EXPECT_EQ(OldLogFiles::keepDays(processSettings().IniFile), c.days) << c.iniValue;
    }
}

TEST_F(OldLogFilesTest, StartRemovesFilesOlderThanKeepDaysAndKeepsRecentOnes) {
    WriteIni(processSettings().IniFile, QStringLiteral("PARAM"), QStringLiteral("LogKeepDays"),
             QStringLiteral("10"));
    // With 10 keep days, the files 11 and 40 days old must go and those 9 and 0 days old must
    // stay; the preview folder itself must survive losing a file.
    makeFile(QStringLiteral("LOG/MSG20240105.txt"), 11);
    makeFile(QStringLiteral("LOG/preview/old.pdf"), 40);
    makeFile(QStringLiteral("LOG/MSG20240120.txt"), 9);
    makeFile(QStringLiteral("LOG/preview/new.pdf"), 0);
    makeFile(QStringLiteral("tcpsrv.LOG"), 400); // the trace beside LOG/ is rotated, not removed

    OldLogFiles cleanup;
    cleanup.start(path(QStringLiteral("LOG")), processSettings().IniFile);

    EXPECT_FALSE(exists(QStringLiteral("MSG20240105.txt")));
    EXPECT_FALSE(exists(QStringLiteral("preview/old.pdf")));
    EXPECT_TRUE(exists(QStringLiteral("MSG20240120.txt")));
    EXPECT_TRUE(exists(QStringLiteral("preview/new.pdf")));
    EXPECT_TRUE(QDir(path(QStringLiteral("LOG/preview"))).exists());
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("tcpsrv.LOG"))));
}

TEST_F(OldLogFilesTest, DefaultKeepsNinetyDays) {
    // The two files sit one day on either side of the 90-day default.
    makeFile(QStringLiteral("LOG/a.txt"), 91);
    makeFile(QStringLiteral("LOG/b.txt"), 89);
    OldLogFiles cleanup;
    cleanup.start(path(QStringLiteral("LOG")), processSettings().IniFile); // no INI: the default
    EXPECT_FALSE(exists(QStringLiteral("a.txt")));
    EXPECT_TRUE(exists(QStringLiteral("b.txt")));
}

} // namespace
