/*
 * Tests how client Windows paths map onto the server's home folder. A drive letter lands under
 * drives/<letter> and a UNC share under unc/<server>/<share>, with the server and share in lower
 * case; a relative path lands under the home itself, unless the DRIVES section of tcpsrv.INI names
 * another root. mapWindowsPath returns a QString, while mapClientPath and mapBelow return nullopt
 * for a path that would climb above its drive, share, home or base folder. Folders that exist are
 * matched without regard to case, and the folder/name/extension splitter is checked for both
 * separator kinds.
 */
#include "base/WinPaths.h"
#include "base/Ini.h"
#include "base/PathParts.h"
#include "support/TestHome.h"
#include "text/Big5.h"

#include <QDir>

using namespace tcpsrv;
using tcpsrv::test::TestHome;

namespace {

class WinPathsTest : public TestHome {
protected:
    // Maps against the fixture's home with the INI at its top, so a test that writes DRIVES
    // entries into that file changes the roots this sees.
    QString map(const QString& p) const {
        return mapWindowsPath(p, folder(), path(QStringLiteral("tcpsrv.INI")));
    }
};

// Doubled separators collapse and a trailing one drops, so C:\\QV35//DAT still gives
// drives/c/QV35/DAT; only the server and share are lowered, and the rest keeps the client's
// spelling.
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
    // A path starting with / is taken as local and returned unchanged, and an empty path maps to
    // empty rather than to the home.
    EXPECT_EQ(map(QString()), QString());
}

// A DRIVES key is a drive letter or a share. An absolute value is used as the root as it stands,
// while a relative one such as share is taken below the home.
TEST_F(WinPathsTest, ConfiguredRoots) {
    WriteIni(path(QStringLiteral("tcpsrv.INI")), QStringLiteral("DRIVES"), QStringLiteral("C"),
             QStringLiteral("/srv/c"));
    WriteIni(path(QStringLiteral("tcpsrv.INI")), QStringLiteral("DRIVES"), QStringLiteral("\\\\DBSRV\\QV35"),
             QStringLiteral("share"));
    // The key lookup ignores case: c: finds key C, and a lower-case share finds the key written in
    // capitals.
    EXPECT_EQ(map(QStringLiteral("c:\\MENU")), QStringLiteral("/srv/c/MENU"));
    EXPECT_EQ(map(QStringLiteral("\\\\dbsrv\\qv35\\DAT")), folder() + QStringLiteral("/share/DAT"));
}

TEST_F(WinPathsTest, ComponentsMatchWithoutRegardToCase) {
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("drives/c/QV35/Dat"))));
    writeBytes(QStringLiteral("drives/c/QV35/Dat/Msg20240105.TXT"), "x");
    // Each component is looked up in the folder that exists on disk, so qv35, DAT and the file
    // name all come back in their stored spelling.
    EXPECT_EQ(map(QStringLiteral("C:\\qv35\\DAT\\MSG20240105.txt")),
              folder() + QStringLiteral("/drives/c/QV35/Dat/Msg20240105.TXT"));
    // A missing component keeps the client's spelling, and so does the rest.
    EXPECT_EQ(map(QStringLiteral("C:\\QV35\\new\\File.txt")),
              folder() + QStringLiteral("/drives/c/QV35/new/File.txt"));
    // An exact match wins over a case variant.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("drives/c/QV35/dat"))));
    // With both Dat and dat present, dat is taken as typed rather than whichever case variant is
    // found first.
    EXPECT_EQ(map(QStringLiteral("C:\\QV35\\dat")), folder() + QStringLiteral("/drives/c/QV35/dat"));
}

TEST_F(WinPathsTest, Big5NameWithBackslashSecondByteStaysWhole) {
    // 許 is B3 5C: split after decoding, its second byte is not a separator.
    const QString name = fromBig5(QByteArray::fromHex("b35c a55c") + ".txt");
    ASSERT_EQ(name, QStringLiteral("許功.txt"));
    // The folder and file names are split as decoded text, so a trailing byte that equals the
    // backslash inside a two-byte character never cuts the name.
    EXPECT_EQ(map(QStringLiteral("C:\\選單\\") + name), folder() + QStringLiteral("/drives/c/選單/許功.txt"));
}

} // namespace

namespace {

class ClientPathsTest : public TestHome {
protected:
    // Unlike the Windows-path mapping, this returns nullopt when the path is refused.
    std::optional<QString> map(const QString& p) const {
        return mapClientPath(p, folder(), path(QStringLiteral("tcpsrv.INI")));
    }
};

// Dot-dot steps are resolved against the root they start from; they may move within the drive,
// share or home, but never above it.
TEST_F(ClientPathsTest, StaysInsideItsDriveShareOrHome) {
    WriteIni(path(QStringLiteral("tcpsrv.INI")), QStringLiteral("DRIVES"), QStringLiteral("D"),
             QStringLiteral("/srv/d"));
    const struct {
        const char* client;
        const char* local; // below the home unless absolute; null: refused
    } cases[] = {
        {"C:\\QV35\\EXE\\tcpsrv", "/drives/c/QV35/EXE/tcpsrv"},
        {"C:\\QV35\\..\\LOG", "/drives/c/LOG"},
        {"C:\\", "/drives/c"},
        {"D:\\MENU\\..\\DAT", "/srv/d/DAT"},
        {"\\\\DBSRV\\QV35\\DAT\\..\\EXE", "/unc/dbsrv/qv35/EXE"},
        {"LOG\\..\\tcpsrv.INI", "/tcpsrv.INI"},
        {"C:\\..\\secret", nullptr},
        {"C:\\QV35\\..\\..\\..\\etc\\passwd", nullptr},
        {"D:\\..\\etc", nullptr},
        {"C:..", nullptr},
        {"\\\\DBSRV\\QV35\\..\\..\\x", nullptr},
        {"\\\\..\\..\\etc", nullptr},
        {"..\\outside", nullptr},
        {"/etc/passwd", nullptr},
        {"//etc/passwd", "/unc/etc/passwd"}, // a share, not the local /etc
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QString> local = map(QString::fromUtf8(c.client));
        if (!c.local) {
            EXPECT_FALSE(local.has_value())
                << c.client << " gave " << local.value_or(QString()).toStdString();
            continue;
        }
        ASSERT_TRUE(local.has_value()) << c.client;
        // Only the configured /srv/d root is absolute, and every other expected path is joined to
        // the home.
        const QString expected =
            c.local[0] == '/' && QString::fromUtf8(c.local).startsWith(QStringLiteral("/srv"))
                ? QString::fromUtf8(c.local)
                : folder() + QString::fromUtf8(c.local);
        // cleanPath makes the check compare where the path points, not how it is spelled.
        EXPECT_EQ(QDir::cleanPath(*local), expected) << c.client;
    }
}

// GetPath drops the final separator and GetFileName keeps what follows it. GetFileExt takes what
// follows the last dot anywhere in the path, so a dot in a folder name yields D\FILE. A separator
// at the start stays in the name.
TEST(PathPartsTest, SplitsAtTheLastSeparatorOfEitherKind) {
    const struct {
        const char* path;
        const char* folder;
        const char* name;
        const char* ext;
    } cases[] = {
        {"C:\\QV35\\DAT\\SALE.MDB", "C:\\QV35\\DAT", "SALE.MDB", "MDB"},
        {"C:/QV35\\DAT/MSG.txt", "C:/QV35\\DAT", "MSG.txt", "txt"},
        {"SALE.MDB", "", "SALE.MDB", "MDB"},
        {"\\SALE", "", "\\SALE", ""},
        {"C:\\QV35\\", "C:\\QV35", "", ""},
        {"C:\\QV35.D\\FILE", "C:\\QV35.D", "FILE", "D\\FILE"},
        {"NAME.", "", "NAME.", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        const QString p = QString::fromUtf8(c.path);
        EXPECT_EQ(GetPath(p), QString::fromUtf8(c.folder)) << c.path;
        EXPECT_EQ(GetFileName(p), QString::fromUtf8(c.name)) << c.path;
        EXPECT_EQ(GetFileExt(p), QString::fromUtf8(c.ext)) << c.path;
    }
}

} // namespace

namespace {

TEST_F(ClientPathsTest, NamesBelowAFolderStayBelowIt) {
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("in/Sub"))));
    const QString base = path(QStringLiteral("in"));
    // mapBelow joins a relative name onto an existing base, matching Sub without regard to case.
    // It returns nullopt once .. would leave the base, even after first stepping into a subfolder.
    EXPECT_EQ(mapBelow(base, QStringLiteral("sub\\A.TXT")), base + QStringLiteral("/Sub/A.TXT"));
    EXPECT_EQ(mapBelow(base, QStringLiteral("A.TXT")), base + QStringLiteral("/A.TXT"));
    EXPECT_EQ(mapBelow(base, QStringLiteral("..\\x")), std::nullopt);
    EXPECT_EQ(mapBelow(base, QStringLiteral("Sub/../../x")), std::nullopt);
}

} // namespace
