/*
 * Checks the INI helpers against files written into each test's home folder. ReadIni matches
 * section and key names in any letter case and trims blanks. WriteIni edits one line and leaves
 * the rest of the file byte for byte, keeping both the file's text encoding and its mode.
 * ReadIniInteger falls back to a default and flags values outside its range. The second fixture
 * checks ParsedFileCache: a parse is reused only while the file is unchanged, and a file changed
 * within the cache's window is parsed on every read, so edits by hand or by WriteIni show at the
 * next ReadIni.
 */
#include "base/Ini.h"
#include "base/FileHelpers.h"
#include "base/ParsedFileCache.h"
#include "support/TestHome.h"
#include "text/Big5.h"

#include <QFileInfo>

using namespace tcpsrv;
using tcpsrv::test::TestHome;

namespace {

// The owner, group and other bits of a file's mode.
const QFile::Permissions kModeBits(0x7077);

class IniTest : public TestHome {
protected:
    // path() places shop.INI in the test's own home, the same folder writeBytes and readBytes use
    // with relative names.
    QString ini() const { return path(QStringLiteral("shop.INI")); }
};

// Section and key names match in any letter case and blanks around key and value are dropped. A
// key behind a semicolon counts as absent, and an empty value, an absent key or a missing file all
// give empty text.
TEST_F(IniTest, ReadsWithWindowsRules) {
    writeBytes(QStringLiteral("shop.INI"), "; comment line\r\n"
                                           "[Param]\r\n"
                                           "  PortNo =  3502  \r\n"
                                           ";APID=XXXX\r\n"
                                           "Empty=\r\n"
                                           "Long=" +
                                               QByteArray(200, 'x') +
                                               "\r\n"
                                               "[ECHO]\r\n"
                                               "PortNo=1777\r\n");
    EXPECT_EQ(ReadIni(ini(), QStringLiteral("PARAM"), QStringLiteral("PORTNO")), QStringLiteral("3502"));
    EXPECT_EQ(ReadIni(ini(), QStringLiteral("param"), QStringLiteral("portno")), QStringLiteral("3502"));
    EXPECT_EQ(ReadIni(ini(), QStringLiteral("PARAM"), QStringLiteral("APID")), QString());
    EXPECT_EQ(ReadIni(ini(), QStringLiteral("PARAM"), QStringLiteral("Empty")), QString());
    // Read whole: a long connection string keeps its password.
    EXPECT_EQ(ReadIni(ini(), QStringLiteral("PARAM"), QStringLiteral("Long")),
              QString(200, QLatin1Char('x')));
    // The same key keeps a value of its own per section: PortNo is 3502 under PARAM but 1777 under
    // ECHO.
    EXPECT_EQ(ReadIni(ini(), QStringLiteral("ECHO"), QStringLiteral("PortNo")), QStringLiteral("1777"));
    EXPECT_EQ(ReadIni(path(QStringLiteral("missing.INI")), QStringLiteral("PARAM"), QStringLiteral("PortNo")),
              QString());
}

// Only APID's line changes. MaxClients, new to PARAM, lands after PARAM's last key and before the
// blank line that ends it. DRIVES, a new section, is appended at the end with the file's CRLF line
// ends.
TEST_F(IniTest, WriteChangesOneLineAndKeepsTheRest) {
    const QByteArray before =
        "; shop settings\r\n[PARAM]\r\nPORTNO=3501\r\nAPID=QV35\r\n\r\n[ECHO]\r\nServerIP=\r\n";
    writeBytes(QStringLiteral("shop.INI"), before);
    // Lower-case names find the existing PARAM and APID, which keep their spelling in the file.
    WriteIni(ini(), QStringLiteral("param"), QStringLiteral("apid"), QStringLiteral("QV36"));
    WriteIni(ini(), QStringLiteral("PARAM"), QStringLiteral("MaxClients"), QStringLiteral("8"));
    WriteIni(ini(), QStringLiteral("DRIVES"), QStringLiteral("C"), QStringLiteral("/srv/c"));
    EXPECT_EQ(
        readBytes(QStringLiteral("shop.INI")),
        QByteArray("; shop settings\r\n[PARAM]\r\nPORTNO=3501\r\nAPID=QV36\r\nMaxClients=8\r\n\r\n[ECHO]\r\n"
                   "ServerIP=\r\n[DRIVES]\r\nC=/srv/c\r\n"));
}

TEST_F(IniTest, KeepsTheEncodingItWasReadIn) {
    const QString name = QStringLiteral("餐飲系統");
    // A new file is code page 950.
    WriteIni(ini(), QStringLiteral("PARAM"), QStringLiteral("APName"), name);
    // The bytes on disk are toBig5's encoding of the name, and ReadIni turns them back into the
    // same text.
    EXPECT_TRUE(readBytes(QStringLiteral("shop.INI")).contains(toBig5(name)));
    EXPECT_EQ(ReadIni(ini(), QStringLiteral("PARAM"), QStringLiteral("APName")), name);

    // A file written in UTF-8 stays UTF-8.
    writeBytes(QStringLiteral("utf8.INI"), "[PARAM]\nCustName=" + QStringLiteral("小館").toUtf8() + "\n");
    const QString utf8 = path(QStringLiteral("utf8.INI"));
    EXPECT_EQ(ReadIni(utf8, QStringLiteral("PARAM"), QStringLiteral("CustName")), QStringLiteral("小館"));
    // The new key follows CustName in UTF-8 with the file's bare LF line ends, and nothing else in
    // the file changes.
    WriteIni(utf8, QStringLiteral("PARAM"), QStringLiteral("APName"), name);
    EXPECT_EQ(readBytes(QStringLiteral("utf8.INI")),
              "[PARAM]\nCustName=" + QStringLiteral("小館").toUtf8() + "\nAPName=" + name.toUtf8() + "\n");

    // A value whose code page 950 bytes are also valid UTF-8 ("癒" is C2 A1,
    // UTF-8 for "¡") would read back as something else: the file becomes
    // UTF-8 with a byte order mark, and reads back as written.
    writeBytes(QStringLiteral("ascii.INI"), "[PARAM]\r\nPORTNO=3501\r\n");
    const QString ascii = path(QStringLiteral("ascii.INI"));
    ASSERT_TRUE(WriteIni(ascii, QStringLiteral("PARAM"), QStringLiteral("CustName"), QStringLiteral("癒")));
    EXPECT_EQ(ReadIni(ascii, QStringLiteral("PARAM"), QStringLiteral("CustName")), QStringLiteral("癒"));
    EXPECT_EQ(ReadIni(ascii, QStringLiteral("PARAM"), QStringLiteral("PORTNO")), QStringLiteral("3501"));
    // The mark goes ahead of the first section and the existing CRLF line ends stay.
    EXPECT_TRUE(readBytes(QStringLiteral("ascii.INI")).startsWith("\xEF\xBB\xBF[PARAM]\r\n"));

    // A mark an editor added to a file that had one: the first section reads
    // the same before and after writes, and the file keeps one mark.
    writeBytes(QStringLiteral("marks.INI"), "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[PARAM]\r\nPORTNO=3501\r\n");
    const QString marks = path(QStringLiteral("marks.INI"));
    // Writing twice checks that a write to a file that already has a mark neither adds another one
    // nor loses PORTNO.
    for (const QString apid : {QStringLiteral("QV35"), QStringLiteral("QV36")}) {
        ASSERT_TRUE(WriteIni(marks, QStringLiteral("PARAM"), QStringLiteral("APID"), apid));
        EXPECT_EQ(ReadIni(marks, QStringLiteral("PARAM"), QStringLiteral("PORTNO")), QStringLiteral("3501"));
        EXPECT_EQ(ReadIni(marks, QStringLiteral("PARAM"), QStringLiteral("APID")), apid);
    }
    EXPECT_EQ(readBytes(QStringLiteral("marks.INI")),
              QByteArray("\xEF\xBB\xBF[PARAM]\r\nPORTNO=3501\r\nAPID=QV36\r\n"));
}

// The value is exactly 300 characters: a 93-character prefix plus 207 'p's, as the size assertion
// checks. ReadIni must return all of it, not a cut prefix.
TEST_F(IniTest, LongValuesRoundTripWhole) {
    const QString gcnt =
        QStringLiteral("Provider=PostgreSQL;Data Source=db.shop.example;Initial Catalog=QVSQL;"
                       "User ID=owner;Password=") +
        QString(300 - 93, QLatin1Char('p'));
    ASSERT_EQ(gcnt.size(), 300);
    ASSERT_TRUE(WriteIni(ini(), QStringLiteral("PARAM"), QStringLiteral("GCNT"), gcnt));
    EXPECT_EQ(ReadIni(ini(), QStringLiteral("PARAM"), QStringLiteral("GCNT")), gcnt);
}

// A file that WriteIni creates gets read and write for its owner only. A file whose mode was
// widened by hand keeps that mode through a later write, even though writes replace the file.
TEST_F(IniTest, NewFileIsTheOwnersOnlyAndAnExistingOneKeepsItsMode) {
    ASSERT_TRUE(
        WriteIni(ini(), QStringLiteral("PARAM"), QStringLiteral("GCNT"), QStringLiteral("Password=x")));
    EXPECT_EQ(QFileInfo(ini()).permissions() & kModeBits, QFile::ReadOwner | QFile::WriteOwner);

    const QFile::Permissions shared =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(ini(), shared));
    ASSERT_TRUE(WriteIni(ini(), QStringLiteral("PARAM"), QStringLiteral("APID"), QStringLiteral("QV35")));
    EXPECT_EQ(QFileInfo(ini()).permissions() & kModeBits, shared);
}

// WriteIni returns false both when the file's folder does not exist and when a folder stands at
// the file's path.
TEST_F(IniTest, AWriteThatCannotHappenSaysSo) {
    EXPECT_FALSE(WriteIni(path(QStringLiteral("no-such-folder/shop.INI")), QStringLiteral("PARAM"),
                          QStringLiteral("A"), QStringLiteral("1")));
    writeBytes(QStringLiteral("folder.INI/inside"), "x"); // a folder where the file should be
    EXPECT_FALSE(WriteIni(path(QStringLiteral("folder.INI")), QStringLiteral("PARAM"), QStringLiteral("A"),
                          QStringLiteral("1")));
}

// ReadIniInteger runs with default 30 and range 1 to 3600. An in-range number comes back with
// rejected false, and an empty or absent key gives 30 quietly. An overflowing number, one below
// the minimum, a word or a fraction gives 30 with rejected true.
TEST_F(IniTest, WholeNumbersWithTheirRange) {
    writeBytes(QStringLiteral("shop.INI"), "[PARAM]\r\nGood=45\r\nEmpty=\r\nHuge=99999999999999999999\r\n"
                                           "Low=0\r\nWord=abc\r\nFraction=1.5\r\n");
    const struct {
        const char* key;
        qint64 value;
        bool rejected;
    } cases[] = {
        {"Good", 45, false}, {"Empty", 30, false}, {"Absent", 30, false},  {"Huge", 30, true},
        {"Low", 30, true},   {"Word", 30, true},   {"Fraction", 30, true},
    };
    for (const auto& c : cases) {
        // The flag starts as the opposite of the expected answer, so a case passes only if
        // ReadIniInteger writes it.
        bool rejected = !c.rejected;
        EXPECT_EQ(
            ReadIniInteger(ini(), QStringLiteral("PARAM"), QLatin1String(c.key), 30, 1, 3600, &rejected),
            c.value)
            << c.key;
        EXPECT_EQ(rejected, c.rejected) << c.key;
    }
}

// DirExists holds only for folders and FileExists only for files; an empty path is never a file.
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

// AddTrailingSep adds the separator only when the path does not already end with it, and leaves
// empty text empty.
TEST(AddTrailingSep, Cases) {
    EXPECT_EQ(AddTrailingSep(QString(), QStringLiteral("\\")), QString());
    EXPECT_EQ(AddTrailingSep(QStringLiteral("C:\\QV35"), QStringLiteral("\\")), QStringLiteral("C:\\QV35\\"));
    EXPECT_EQ(AddTrailingSep(QStringLiteral("C:\\QV35\\"), QStringLiteral("\\")),
              QStringLiteral("C:\\QV35\\"));
    EXPECT_EQ(AddTrailingSep(QStringLiteral("/srv"), QStringLiteral("/")), QStringLiteral("/srv/"));
}

} // namespace

namespace {

// The settings read on every order come from a cache of parsed files; a
// change to the file must be seen at the next read all the same.
class ParsedFileCacheTest : public TestHome {
protected:
    QString file() const { return path(QStringLiteral("cached.INI")); }
    // The reader counts each parse and returns the raw text, or "(none)" when the file cannot be
    // opened, so the count tells a cached result from a fresh parse.
    std::function<QString(const QString&)> countingRead() {
        return [this](const QString& p) {
            ++parses;
            QFile f(p);
            return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QStringLiteral("(none)");
        };
    }
    int parses = 0;
};

// With a zero window each distinct state is parsed once: the missing-file read and two reads of
// A=1 make two parses, not three.
TEST_F(ParsedFileCacheTest, KeepsAParsedFileUntilItChanges) {
    ParsedFileCache<QString> cache(countingRead(), 0); // every state may be kept at once
    EXPECT_EQ(*cache.get(file()), QStringLiteral("(none)"));
    writeBytes(QStringLiteral("cached.INI"), "A=1");
    EXPECT_EQ(*cache.get(file()), QStringLiteral("A=1"));
    EXPECT_EQ(*cache.get(file()), QStringLiteral("A=1"));
    EXPECT_EQ(parses, 2);

    WriteIni(file(), QStringLiteral("P"), QStringLiteral("A"), QStringLiteral("2")); // replaced by rename
    EXPECT_TRUE(cache.get(file())->contains(QStringLiteral("A=2")));
    // Appending in place rather than replacing the file is still seen; the two changes bring the
    // count to four.
    QFile inPlace(file());
    ASSERT_TRUE(inPlace.open(QIODevice::Append));
    inPlace.write("B=3");
    inPlace.close();
    EXPECT_TRUE(cache.get(file())->endsWith(QStringLiteral("B=3")));
    EXPECT_EQ(parses, 4);
    // Once the file is removed, the reader's missing-file result comes back instead of the last
    // cached text.
    QFile::remove(file());
    EXPECT_EQ(*cache.get(file()), QStringLiteral("(none)"));
}

// With the default window, a file written moments before is parsed on each of three reads, so the
// count reaches three.
TEST_F(ParsedFileCacheTest, AFileChangedLatelyIsReadEveryTime) {
    ParsedFileCache<QString> cache(countingRead()); // the real window
    writeBytes(QStringLiteral("cached.INI"), "A=1");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(*cache.get(file()), QStringLiteral("A=1"));
    EXPECT_EQ(parses, 3);
    // Through the INI reader: a value written a moment ago by hand is seen.
    writeBytes(QStringLiteral("shop.INI"), "[PARAM]\r\nAPID=QV35\r\n");
    EXPECT_EQ(ReadIni(path(QStringLiteral("shop.INI")), QStringLiteral("PARAM"), QStringLiteral("APID")),
              QStringLiteral("QV35"));
    writeBytes(QStringLiteral("shop.INI"), "[PARAM]\r\nAPID=QV36\r\n");
    EXPECT_EQ(ReadIni(path(QStringLiteral("shop.INI")), QStringLiteral("PARAM"), QStringLiteral("APID")),
              QStringLiteral("QV36"));
}

} // namespace
