#include "base/FileHelpers.h"
#include "base/Ini.h"
#include "support/TestHome.h"
#include "text/Big5.h"

using namespace tcpsrv;
using tcpsrv::test::TestHome;

namespace {

class IniTest : public TestHome {
protected:
    QString ini() const { return path(QStringLiteral("shop.INI")); }
};

TEST_F(IniTest, ReadsWithWindowsRules) {
    writeBytes(QStringLiteral("shop.INI"), "; comment line\r\n"
                                           "[Param]\r\n"
                                           "  PortNo =  3502  \r\n"
                                           ";APID=XXXX\r\n"
                                           "Empty=\r\n"
                                           "Long=" + QByteArray(200, 'x') + "\r\n"
                                           "[ECHO]\r\n"
                                           "PortNo=1777\r\n");
    EXPECT_EQ(ReadIni(ini(), QStringLiteral("PARAM"), QStringLiteral("PORTNO")), QStringLiteral("3502"));
    EXPECT_EQ(ReadIni(ini(), QStringLiteral("param"), QStringLiteral("portno")), QStringLiteral("3502"));
    EXPECT_EQ(ReadIni(ini(), QStringLiteral("PARAM"), QStringLiteral("APID")), QString());
    EXPECT_EQ(ReadIni(ini(), QStringLiteral("PARAM"), QStringLiteral("Empty")), QString());
    EXPECT_EQ(ReadIni(ini(), QStringLiteral("PARAM"), QStringLiteral("Long")).size(), 127);
    EXPECT_EQ(ReadIni(ini(), QStringLiteral("ECHO"), QStringLiteral("PortNo")), QStringLiteral("1777"));
    EXPECT_EQ(ReadIni(path(QStringLiteral("missing.INI")), QStringLiteral("PARAM"), QStringLiteral("PortNo")), QString());
}

TEST_F(IniTest, WriteChangesOneLineAndKeepsTheRest) {
    const QByteArray before = "; shop settings\r\n[PARAM]\r\nPORTNO=3501\r\nAPID=QV35\r\n\r\n[ECHO]\r\nServerIP=\r\n";
    writeBytes(QStringLiteral("shop.INI"), before);
    WriteIni(ini(), QStringLiteral("param"), QStringLiteral("apid"), QStringLiteral("QV36"));
    WriteIni(ini(), QStringLiteral("PARAM"), QStringLiteral("MaxClients"), QStringLiteral("8"));
    WriteIni(ini(), QStringLiteral("DRIVES"), QStringLiteral("C"), QStringLiteral("/srv/c"));
    EXPECT_EQ(readBytes(QStringLiteral("shop.INI")),
              QByteArray("; shop settings\r\n[PARAM]\r\nPORTNO=3501\r\nAPID=QV36\r\nMaxClients=8\r\n\r\n[ECHO]\r\n"
                         "ServerIP=\r\n[DRIVES]\r\nC=/srv/c\r\n"));
}

TEST_F(IniTest, KeepsTheEncodingItWasReadIn) {
    const QString name = QStringLiteral("餐飲系統");
    // A new file is code page 950.
    WriteIni(ini(), QStringLiteral("PARAM"), QStringLiteral("APName"), name);
    EXPECT_TRUE(readBytes(QStringLiteral("shop.INI")).contains(toBig5(name)));
    EXPECT_EQ(ReadIni(ini(), QStringLiteral("PARAM"), QStringLiteral("APName")), name);

    // A file written in UTF-8 stays UTF-8.
    writeBytes(QStringLiteral("utf8.INI"), "[PARAM]\nCustName=" + QStringLiteral("小館").toUtf8() + "\n");
    const QString utf8 = path(QStringLiteral("utf8.INI"));
    EXPECT_EQ(ReadIni(utf8, QStringLiteral("PARAM"), QStringLiteral("CustName")), QStringLiteral("小館"));
    WriteIni(utf8, QStringLiteral("PARAM"), QStringLiteral("APName"), name);
    EXPECT_EQ(readBytes(QStringLiteral("utf8.INI")),
              "[PARAM]\nCustName=" + QStringLiteral("小館").toUtf8() + "\nAPName=" + name.toUtf8() + "\n");
}

TEST_F(IniTest, FileAndFolderChecks) {
    writeBytes(QStringLiteral("a/b.txt"), "x");
    EXPECT_TRUE(DirExists(path(QStringLiteral("a"))));
    EXPECT_FALSE(DirExists(path(QStringLiteral("a/b.txt"))));
    EXPECT_FALSE(DirExists(path(QStringLiteral("nothing"))));
    EXPECT_TRUE(FileExists(path(QStringLiteral("a/b.txt"))));
    EXPECT_FALSE(FileExists(path(QStringLiteral("a"))));
    EXPECT_FALSE(FileExists(QString()));
    // Windows spelling of a relative path in another letter case.
    EXPECT_TRUE(FileExists(QStringLiteral("A\\B.TXT")));
}

TEST(AddTrailingSep, Cases) {
    EXPECT_EQ(AddTrailingSep(QString(), QStringLiteral("\\")), QString());
    EXPECT_EQ(AddTrailingSep(QStringLiteral("C:\\QV35"), QStringLiteral("\\")), QStringLiteral("C:\\QV35\\"));
    EXPECT_EQ(AddTrailingSep(QStringLiteral("C:\\QV35\\"), QStringLiteral("\\")), QStringLiteral("C:\\QV35\\"));
    EXPECT_EQ(AddTrailingSep(QStringLiteral("/srv"), QStringLiteral("/")), QStringLiteral("/srv/"));
}

} // namespace
