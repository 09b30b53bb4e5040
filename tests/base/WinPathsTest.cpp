#include "base/Ini.h"
#include "base/WinPaths.h"
#include "support/TestHome.h"
#include "text/Big5.h"

#include <QDir>

using namespace tcpsrv;
using tcpsrv::test::TestHome;

namespace {

class WinPathsTest : public TestHome {
protected:
    QString map(const QString& p) const { return mapWindowsPath(p, folder(), path(QStringLiteral("tcpsrv.INI"))); }
};

TEST_F(WinPathsTest, DefaultRoots) {
    const struct {
        const char* windows;
        const char* local; // below the home
    } cases[] = {
        {"C:\\QV35\\DAT", "/drives/c/QV35/DAT"},
        {"c:/QV35/DAT/", "/drives/c/QV35/DAT"},
        {"D:", "/drives/d"},
        {"C:\\\\QV35//DAT", "/drives/c/QV35/DAT"},
        {"\\\\DBSRV\\QV35\\DAT\\MSG20240105.txt", "/unc/dbsrv/qv35/DAT/MSG20240105.txt"},
        {"//DBSRV/QV35/DAT", "/unc/dbsrv/qv35/DAT"},
        {"LOG\\preview", "/LOG/preview"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map(QString::fromUtf8(c.windows)), folder() + QString::fromUtf8(c.local)) << c.windows;
}

TEST_F(WinPathsTest, PosixPathsPassThrough) {
    EXPECT_EQ(map(QStringLiteral("/var/spool/x.txt")), QStringLiteral("/var/spool/x.txt"));
    EXPECT_EQ(map(QString()), QString());
}

TEST_F(WinPathsTest, ConfiguredRoots) {
    WriteIni(path(QStringLiteral("tcpsrv.INI")), QStringLiteral("DRIVES"), QStringLiteral("C"), QStringLiteral("/srv/c"));
    WriteIni(path(QStringLiteral("tcpsrv.INI")), QStringLiteral("DRIVES"), QStringLiteral("\\\\DBSRV\\QV35"),
             QStringLiteral("share"));
    EXPECT_EQ(map(QStringLiteral("c:\\MENU")), QStringLiteral("/srv/c/MENU"));
    EXPECT_EQ(map(QStringLiteral("\\\\dbsrv\\qv35\\DAT")), folder() + QStringLiteral("/share/DAT"));
}

TEST_F(WinPathsTest, ComponentsMatchWithoutRegardToCase) {
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("drives/c/QV35/Dat"))));
    writeBytes(QStringLiteral("drives/c/QV35/Dat/Msg20240105.TXT"), "x");
    EXPECT_EQ(map(QStringLiteral("C:\\qv35\\DAT\\MSG20240105.txt")),
              folder() + QStringLiteral("/drives/c/QV35/Dat/Msg20240105.TXT"));
    // A missing component keeps the client's spelling, and so does the rest.
    EXPECT_EQ(map(QStringLiteral("C:\\QV35\\new\\File.txt")), folder() + QStringLiteral("/drives/c/QV35/new/File.txt"));
    // An exact match wins over a case variant.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("drives/c/QV35/dat"))));
    EXPECT_EQ(map(QStringLiteral("C:\\QV35\\dat")), folder() + QStringLiteral("/drives/c/QV35/dat"));
}

TEST_F(WinPathsTest, Big5NameWithBackslashSecondByteStaysWhole) {
    // 許 is B3 5C: split after decoding, its second byte is not a separator.
    const QString name = fromBig5(QByteArray::fromHex("b35c a55c") + ".txt");
    ASSERT_EQ(name, QStringLiteral("許功.txt"));
    EXPECT_EQ(map(QStringLiteral("C:\\選單\\") + name), folder() + QStringLiteral("/drives/c/選單/許功.txt"));
}

} // namespace
