/*
 * Tests MsgDDMENU, which writes the menu tables as Big5 CSV sections to a file in a client-named
 * folder and answers with that file's client path. Also tests resolveClientPath, which maps client
 * paths below the home, and SaveRST2CSV, which writes one result set. ddmenu hands MsgDDMENU a
 * resolver bound to the home, so C:\MENU lands in drives/c/MENU. The parameters are the folder, a
 * Y/N flag that adds the StoreID to the file name, and an optional F for full mode, which writes
 * the table areas and tables first. A failed run leaves no file in the folder, not even the
 * previous one.
 */
#include "commands/CollectingSink.h"
#include "support/ShopDbTest.h"

#include "commands/ClientPaths.h"
#include "commands/MenuFile.h"
#include "text/Big5.h"

#include <QDir>
#include <QFile>

namespace tcpsrv::test {
namespace {

class MenuFileTest : public ShopDbTest {
protected:
    void SetUp() override {
        ShopDbTest::SetUp();
        QDir().mkpath(path(QStringLiteral("drives/c"))); // the drive exists; DDMENU makes one folder level
    }
    // The parameters follow six characters, as in DDMENU requests on the wire.
    BuiltReply ddmenu(const QString& params) {
        const QString home = folder();
        return buildReply(
            mainConnection(),
            [home](ReplyContext& c) {
                return MsgDDMENU(c, [home](const QString& p, QString* local) {
                    return resolveClientPath(p, local, home);
                });
            },
            QStringLiteral("123456") + params);
    }
    QString menuFile(const QString& name) const { return path(QStringLiteral("drives/c/MENU/") + name); }
    // The type name holds a quote and has a NULL Discount, and the item price has a fraction, so
    // the CSV quoting, NULL and number forms all show.
    void addSetUp() {
        run(QStringLiteral("INSERT INTO TBLAREA (AreaNo, AreaName) VALUES (1, '大廳')"));
        run(QStringLiteral("INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblSeat) VALUES (1, 5, 'A5', 4)"));
        run(QStringLiteral("INSERT INTO MenuType (TypeNo, TypeName, Price1Cap, Discount) VALUES (1, "
                           "'O''Neil', '大', NULL)"));
        run(QStringLiteral("INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, Price1, KPType) VALUES (1, 10, "
                           "'牛肉麵', 120.5, 'K1')"));
    }
};

TEST_P(MenuFileTest, FewerThanTwoParametersIsAParameterError) {
    const BuiltReply r = ddmenu(QStringLiteral("C:\\MENU"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, QStringLiteral("參數錯誤"));
}

TEST_P(MenuFileTest, FileNameWithAndWithoutTheShopId) {
    addSetUp();
    // The flag is read in any case and a trailing backslash on the folder is dropped; without a
    // StoreID row, Y has no effect on the name.
    const struct {
        const char* storeId; // nullptr: no StoreID row
        const char* params;
        const char* file;
    } cases[] = {
        {"S01", "C:\\MENU,Y", "C:\\MENU\\DDMENU_S01.txt"},
        {"S01", "C:\\MENU\\,n", "C:\\MENU\\DDMENU.txt"},
        {nullptr, "C:\\MENU,Y", "C:\\MENU\\DDMENU.txt"},
    };
    for (const auto& c : cases) {
        // Each case sets its own StoreID, so the table is emptied first.
        run(QStringLiteral("DELETE FROM xxPARAM"));
        if (c.storeId)
            run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('StoreID', '%1')")
                    .arg(QLatin1String(c.storeId)));
        const BuiltReply r = ddmenu(QString::fromUtf8(c.params));
        ASSERT_TRUE(r.ok) << r.failure.toStdString();
        const QString file = QString::fromUtf8(c.file);
        EXPECT_EQ(r.reply, QStringLiteral("QV35DDMENU00000000") + file + kEtxText);
        EXPECT_TRUE(QFile::exists(menuFile(file.section(u'\\', -1)))) << c.file;
    }
}

TEST_P(MenuFileTest, SectionsInCodePage950WithCrLf) {
    addSetUp();
    const BuiltReply r = ddmenu(QStringLiteral("C:\\MENU,N"));
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    const QByteArray bytes = readFile(menuFile(QStringLiteral("DDMENU.txt")));
    // SQLite names a plain column as its table does, PostgreSQL as the statement spells it.
    const QString kpType =
        GetParam() == DbEngine::SQLite ? QStringLiteral("KPType") : QStringLiteral("KPtype");
    // Text columns are single-quoted with inner quotes doubled, NULL text gives '' and NULL
    // numbers 0, and every line ends in CR LF.
    EXPECT_EQ(
        fromBig5(bytes),
        QStringLiteral(
            "TABLECSV_MENUTYPE\r\n"
            "TypeNo,TypeName,Price1Cap,Price2Cap,Price3Cap,Discount,Remark\r\n"
            "1,'O''Neil','大','','',0,''\r\n"
            "TABLECSV_MENUITEM\r\n"
            "TypeNo,ItemNo,ItemName,ItemCode,ItemType,Price1,Price2,Price3,%1,OpenCode,ImgFile,Remark\r\n"
            "1,10,'牛肉麵','','',120.5,0,0,'K1','','',''\r\n")
            .arg(kpType));
    // The raw bytes contain the item name's Big5 encoding.
    EXPECT_TRUE(bytes.contains(toBig5(u"牛肉麵")));
}

TEST_P(MenuFileTest, FullModeAddsTheShopSetUp) {
    addSetUp();
    // A lowercase f also selects full mode.
    ASSERT_TRUE(ddmenu(QStringLiteral("C:\\MENU,N,f")).ok);
    const QString text = fromBig5(readFile(menuFile(QStringLiteral("DDMENU.txt"))));
    EXPECT_TRUE(text.startsWith(QStringLiteral("TABLECSV_TBLAREA\r\nAreaNo,AreaName,Remark\r\n1,'大廳',''\r\n"
                                               "TABLECSV_TBLINFO\r\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1,5,'A5','',4,0,0,0,0,0,''\r\nTABLECSV_MENUTYPE")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("TABLECSV_KPORT"))); // no rows, no section
}

TEST_P(MenuFileTest, FullModeWithoutTableAreasLeavesNoFile) {
    addSetUp();
    // Full mode needs at least one table area; without one the run fails and the old file is
    // removed as well.
    run(QStringLiteral("DELETE FROM TBLAREA"));
    QDir().mkpath(path(QStringLiteral("drives/c/MENU")));
    writeBytes(QStringLiteral("drives/c/MENU/DDMENU.txt"), "old");
    const BuiltReply r = ddmenu(QStringLiteral("C:\\MENU,N,F"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, QStringLiteral("無法產生DDMENU檔"));
    EXPECT_FALSE(QFile::exists(menuFile(QStringLiteral("DDMENU.txt"))));
}

// A fault after some sections were written (a table that cannot be read)
// leaves neither those sections nor the file of the request before, nor
// anything else in the folder.
TEST_P(MenuFileTest, AFaultHalfwayLeavesNoFile) {
    addSetUp();
    QDir().mkpath(path(QStringLiteral("drives/c/MENU")));
    writeBytes(QStringLiteral("drives/c/MENU/DDMENU.txt"), "old");
    // MENUNOTE is read after the type and item sections are already written, so dropping its table
    // fails the run partway.
    run(QStringLiteral("DROP TABLE MENUNOTE"));
    const BuiltReply r = ddmenu(QStringLiteral("C:\\MENU,N"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, QStringLiteral("無法產生DDMENU檔"));
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("fmTCPSrv_GenDDMenu")), 1);
    EXPECT_EQ(QDir(path(QStringLiteral("drives/c/MENU"))).entryList(QDir::Files | QDir::Hidden),
              QStringList());
}

// A file written again replaces the old one whole; with every table empty
// the old one is gone and the reply still names the file.
TEST_P(MenuFileTest, AFileWrittenAgainReplacesTheOldOne) {
    addSetUp();
    QDir().mkpath(path(QStringLiteral("drives/c/MENU")));
    writeBytes(QStringLiteral("drives/c/MENU/DDMENU.txt"), "old");
    ASSERT_TRUE(ddmenu(QStringLiteral("C:\\MENU,N")).ok);
    EXPECT_TRUE(readFile(menuFile(QStringLiteral("DDMENU.txt"))).startsWith("TABLECSV_MENUTYPE\r\n"));
    // Emptying every table the plain mode writes leaves no section, so the run succeeds without
    // making a file.
    for (const char* table :
         {"MENUTYPE", "MENUITEM", "MENUNOTE", "MATLIST", "MATUSAGE", "SHIFT", "xxCODETYPE", "xxCODE"})
        run(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    const BuiltReply r = ddmenu(QStringLiteral("C:\\MENU,N"));
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_EQ(r.reply, QStringLiteral("QV35DDMENU00000000C:\\MENU\\DDMENU.txt") + kEtxText);
    EXPECT_EQ(QDir(path(QStringLiteral("drives/c/MENU"))).entryList(QDir::Files | QDir::Hidden),
              QStringList());
}

TEST_P(MenuFileTest, FoldersOutsideTheDrivesAreRefused) {
    // A drive path climbing out, an absolute Unix path and a relative path climbing out are each
    // refused, and the failure names the folder as given.
    for (const char* params : {"C:\\..\\..\\etc,N", "/tmp,N", "..\\x,N"}) {
        const BuiltReply r = ddmenu(QString::fromUtf8(params));
        EXPECT_FALSE(r.ok) << params;
        EXPECT_TRUE(r.failure.contains(QString::fromUtf8(params).section(u',', 0, 0))) << params;
    }
}

TEST_P(MenuFileTest, CsvFormsByColumnType) {
    // The two rows put NULL and set values in each column type: text, date, amount, and text with
    // padding.
    run(QStringLiteral("INSERT INTO OCHECK (CheckNo, CheckDate, CheckAmt, BillTime) VALUES ('O''Neil', NULL, "
                       "NULL, '  x ')"));
    run(QStringLiteral("INSERT INTO OCHECK (CheckNo, CheckDate, CheckAmt, BillTime) VALUES ('B', '2024/01/05 "
                       "14:05:09', 1200, NULL)"));
    DbResult rows = mainConnection().execute(
        QStringLiteral("SELECT RNo, CheckNo, CheckDate, CheckAmt, BillTime FROM OCHECK ORDER BY RNo"));
    const QString file = path(QStringLiteral("check.csv"));
    ASSERT_TRUE(SaveRST2CSV(rows, file));
    // RNo is selected but not written. Text is trimmed and quoted, a NULL date stays the bare word
    // NULL, a NULL amount gives 0 and NULL text gives ''.
    EXPECT_EQ(fromBig5(readFile(file)), QStringLiteral("CheckNo,CheckDate,CheckAmt,BillTime\r\n"
                                                       "'O''Neil',NULL,0,'x'\r\n"
                                                       "'B','2024/01/05 14:05:09',1200,''\r\n"));
    // No row: false, and the file is left as it was.
    DbResult none = mainConnection().execute(QStringLiteral("SELECT CheckNo FROM OCHECK WHERE 1 = 0"));
    EXPECT_FALSE(SaveRST2CSV(none, file));
    EXPECT_TRUE(readFile(file).startsWith("CheckNo,"));
}

INSTANTIATE_TEST_SUITE_P(Engines, MenuFileTest, ::testing::Values(DbEngine::SQLite, DbEngine::PostgreSQL),
                         engineName);

TEST(ClientPaths, StayInsideTheDrivesAndTheHome) {
    const struct {
        const char* path;
        const char* local; // below the home; nullptr: refused
    } cases[] = {
        {"C:\\MENU", "/drives/c/MENU"},
        {"\\\\POS\\SHARE\\x.txt", "/unc/pos/share/x.txt"},
        {"MENU\\a.txt", "/MENU/a.txt"},
        {"C:\\MENU\\..\\..\\x", nullptr},
        {"C:..\\x", nullptr},
        {"/etc/passwd", nullptr},
        {"\\\\POS\\SHARE\\..\\..\\x", nullptr},
        {"//etc", nullptr}, // a host without a share is no share, nor the local /etc
        {"//POS/SHARE/x.txt", "/unc/pos/share/x.txt"},
        {"", nullptr},
    };
    // Drive letters map to drives plus the lowercase letter, and shares to unc plus the lowercase
    // host and share; the rest keeps its case. A path with neither sits directly under the home.
    // Any .. that climbs out, a drive-relative form, an absolute Unix path and the empty path are
    // refused, while forward slashes work for shares.
    const QString home = QStringLiteral("/srv/home");
    for (const auto& c : cases) {
        QString local;
        const bool ok =
            resolveClientPath(QString::fromUtf8(c.path), &local, home, QStringLiteral("/nonexistent.INI"));
        EXPECT_EQ(ok, c.local != nullptr) << c.path;
        if (ok && c.local) {
            EXPECT_EQ(local, home + QString::fromUtf8(c.local)) << c.path;
        }
    }
}

} // namespace
} // namespace tcpsrv::test
