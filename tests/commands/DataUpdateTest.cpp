/*
 * Tests the UPDDAT data update on both SQLite and PostgreSQL. The update reads a Big5 section file
 * from a client path and replaces table contents from it. Each section is a TABLECSV_ tag line, a
 * column line and value rows. DDMENU writes such a file and UPDDAT reads it back, deleting it on
 * success and keeping it on failure. Section failures go into the OpErrors list for the caller
 * rather than into the reply or the error table.
 */
#include "commands/CollectingSink.h"
#include "support/ShopDbTest.h"

#include "commands/ClientPaths.h"
#include "commands/DataUpdate.h"
#include "commands/MenuFile.h"
#include "commands/SectionFile.h"
#include "text/Big5.h"

#include <QDir>
#include <QFile>

namespace tcpsrv::test {
namespace {

class DataUpdateTest : public ShopDbTest {
protected:
    void SetUp() override {
        ShopDbTest::SetUp();
        // C:\MENU resolves to this folder under the home, where every test here writes or reads
        // its file.
        QDir().mkpath(path(QStringLiteral("drives/c/MENU")));
    }
    ClientPathResolver resolver() const {
        const QString home = folder();
        // Captures the home by value, so the returned resolver does not depend on the fixture call
        // that made it.
        return [home](const QString& p, QString* local) { return resolveClientPath(p, local, home); };
    }
    // The failures of the update land in errors, for the command's boundary.
    BuiltReply upddat(const QString& windowsPath) {
        // Cleared first so each call's failures are counted alone; the path follows a
        // six-character prefix in the data.
        errors.clear();
        return buildReply(
            mainConnection(),
            [this](ReplyContext& c) { return MsgUPDDAT(c, resolver(), QStringLiteral("tcpsrv"), errors); },
            QStringLiteral("123456") + windowsPath);
    }
    void writeMenuFile(const QString& text) {
        // Written in Big5, the encoding the update reads.
        writeBytes(QStringLiteral("drives/c/MENU/UPD.txt"), toBig5(text));
    }
    bool menuFileExists() const { return QFile::exists(path(QStringLiteral("drives/c/MENU/UPD.txt"))); }
    // Every row of a table in a fixed order, as one text. With emptyNull a
    // null reads as empty text: the section file writes null text as ''.
    QString dump(const QString& table, const QString& columns, const QString& order, bool emptyNull = false) {
        DbResult r = mainConnection().execute(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") +
                                              table + QStringLiteral(" ORDER BY ") + order);
        EXPECT_TRUE(r.ok()) << r.error().description.toStdString();
        QStringList rows;
        while (r.next()) {
            QStringList values;
            for (int i = 0; i < r.fieldCount(); ++i)
                values << (r.isNull(i) && !emptyNull ? QStringLiteral("<null>") : r.text(i));
            rows << values.join(u'|');
        }
        return rows.join(u'\n');
    }
    int auditRows() {
        // Counts the audit rows an update writes under UPDMenu; the round trip expects exactly one
        // after a successful update.
        return scalar(QStringLiteral("SELECT COUNT(*) FROM xxAPLOG WHERE ActionID = 'UPDMenu'")).toInt();
    }
    // The exact whole reply of a successful update, ended by ETX.
    const QString kSuccess = QStringLiteral("QV35UPDDAT00000000成功更新資料庫") + kEtxText;
    OpErrors errors;
};

// The tables are dumped, written out by DDMENU, then changed and extended before the update. Equal
// dumps afterwards show that UPDDAT replaced every row, the extra TypeNo 3 included, rather than
// merging.
TEST_P(DataUpdateTest, MenuFileRoundTripLeavesTheTablesAsTheyWere) {
    run(QStringLiteral("INSERT INTO TBLAREA (AreaNo, AreaName) VALUES (1, '大廳')"));
    run(QStringLiteral(
        "INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblSeat, DispTop) VALUES (1, 5, 'A5', 4, 10)"));
    run(QStringLiteral(
        "INSERT INTO xxPARAM (ParamID, ParamValue, Remark) VALUES ('StoreID', 'S01', 'O''Neil')"));
    run(QStringLiteral(
        "INSERT INTO MenuType (TypeNo, TypeName, Price1Cap, Discount) VALUES (1, '麵類', '大', 0.5)"));
    // The file carries a null number as 0 and null text as '': the round
    // trip holds for what the format can carry.
    run(QStringLiteral("INSERT INTO MenuType (TypeNo, TypeName, Discount) VALUES (2, '飯類', 0)"));
    run(QStringLiteral("INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, Price1, KPType) VALUES (1, 10, "
                       "'牛肉麵', 120.5, 'K1')"));
    // Text with commas and apostrophes comes back whole.
    run(QStringLiteral("INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, Price1, KPType) VALUES (1, 11, "
                       "'湯麵, 大碗 ''辣'', 加蛋', 90, 'K1,K2')"));
    run(QStringLiteral(
        "INSERT INTO SHIFT (ShiftID, ShiftName, TimeB, TimeE) VALUES ('1', '早班', '08:00', '14:00')"));
    const QStringList tables[] = {
        {QStringLiteral("TBLAREA"), QStringLiteral("AreaNo, AreaName, Remark"), QStringLiteral("AreaNo")},
        {QStringLiteral("TBLINFO"), QStringLiteral("AreaNo, TblNo, TblName, TblSeat, DispTop, Remark"),
         QStringLiteral("TblNo")},
        {QStringLiteral("xxPARAM"), QStringLiteral("ParamID, ParamValue, Remark"), QStringLiteral("ParamID")},
        {QStringLiteral("MenuType"), QStringLiteral("TypeNo, TypeName, Price1Cap, Discount"),
         QStringLiteral("TypeNo")},
        {QStringLiteral("MenuItem"), QStringLiteral("TypeNo, ItemNo, ItemName, Price1, KPType"),
         QStringLiteral("ItemNo")},
        {QStringLiteral("SHIFT"), QStringLiteral("ShiftID, ShiftName, TimeB, TimeE"),
         QStringLiteral("ShiftID")},
    };
    QStringList before;
    for (const QStringList& t : tables)
        before << dump(t[0], t[1], t[2], true);

    const BuiltReply made = buildReply(
        mainConnection(), [this](ReplyContext& c) { return MsgDDMENU(c, resolver()); },
        QStringLiteral("123456C:\\MENU,Y,F"));
    ASSERT_TRUE(made.ok) << made.failure.toStdString();
    run(QStringLiteral("UPDATE MenuItem SET ItemName = 'changed'"));
    run(QStringLiteral("INSERT INTO MenuType (TypeNo, TypeName) VALUES (3, 'extra')"));

    const BuiltReply r = upddat(QStringLiteral("C:\\MENU\\DDMENU_S01.txt"));
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_EQ(r.reply, kSuccess);
    QStringList after;
    for (const QStringList& t : tables)
        after << dump(t[0], t[1], t[2], true);
    EXPECT_EQ(after, before);
    // A successful update removes the file it read.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("drives/c/MENU/DDMENU_S01.txt"))));
    EXPECT_EQ(auditRows(), 1);
}

TEST_P(DataUpdateTest, NullAndHashValues) {
    // #...# carries a date, while an empty field and NULL both store null.
    writeMenuFile(QStringLiteral("TABLECSV_OCHECK\r\nCheckNo,CheckDate,CheckAmt,BillTime\r\n"
                                 "'A',#2024/01/05 12:00:00#,,NULL\r\n"));
    const BuiltReply r = upddat(QStringLiteral("C:\\MENU\\UPD.txt"));
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_EQ(dump(QStringLiteral("OCHECK"), QStringLiteral("CheckNo, CheckAmt, BillTime"),
                   QStringLiteral("CheckNo")),
              QStringLiteral("A|<null>|<null>"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM OCHECK WHERE CheckDate IS NOT NULL")),
              QStringLiteral("1"));
    EXPECT_FALSE(menuFileExists());
}

TEST_P(DataUpdateTest, EmptyColumnLineEmptiesTheTableAndStops) {
    run(QStringLiteral("INSERT INTO MenuType (TypeNo, TypeName) VALUES (1, 'A')"));
    run(QStringLiteral("INSERT INTO MenuItem (TypeNo, ItemNo, ItemName) VALUES (1, 1, 'kept')"));
    // MenuType's column line is empty. That empties MenuType and ends the update there, so the
    // MenuItem section after it is never applied and its row stays; the reply is still the success
    // reply.
    writeMenuFile(QStringLiteral("TABLECSV_MenuType\r\n\r\nTABLECSV_MenuItem\r\nTypeNo,ItemNo\r\n1,2\r\n"));
    const BuiltReply r = upddat(QStringLiteral("C:\\MENU\\UPD.txt"));
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_EQ(r.reply, kSuccess);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM MenuType")), QStringLiteral("0"));
    EXPECT_EQ(dump(QStringLiteral("MenuItem"), QStringLiteral("ItemName"), QStringLiteral("ItemNo")),
              QStringLiteral("kept"));
}

// Each case's second section fails in its own way. MenuType's section, applied before it, stays
// applied, while MenuItem keeps its old row, so a section's change stands or falls on its own.
TEST_P(DataUpdateTest, FailingSectionLeavesItsTableAsItWasAndKeepsTheFile) {
    run(QStringLiteral("INSERT INTO MenuType (TypeNo, TypeName) VALUES (9, 'old')"));
    run(QStringLiteral("INSERT INTO MenuItem (TypeNo, ItemNo, ItemName) VALUES (9, 9, 'old')"));
    const struct {
        const char* name;
        const char* secondSection;
    } cases[] = {
        {"duplicate key", "TABLECSV_MenuItem\r\nTypeNo,ItemNo,ItemName\r\n1,1,'a'\r\n1,1,'b'\r\n"},
        {"ends after the tag", "TABLECSV_MenuItem\r\n"},
        {"ends after the columns", "TABLECSV_MenuItem\r\nTypeNo,ItemNo\r\n"},
        {"statement in a value",
         "TABLECSV_MenuItem\r\nTypeNo,ItemNo,ItemName\r\n1,1,'a'); DELETE FROM MenuType; --\r\n"},
        {"statement in the table", "TABLECSV_MenuItem; DELETE FROM MenuType\r\nTypeNo\r\n1\r\n"},
        {"statement in the columns", "TABLECSV_MenuItem\r\nTypeNo) SELECT 1; --\r\n1\r\n"},
    };
    for (const auto& c : cases) {
        // MenuType is reset to its old row each round, so 1|new must come from this round's first
        // section.
        run(QStringLiteral("DELETE FROM MenuType"));
        run(QStringLiteral("INSERT INTO MenuType (TypeNo, TypeName) VALUES (9, 'old')"));
        writeMenuFile(QStringLiteral("TABLECSV_MenuType\r\nTypeNo,TypeName\r\n1,'new'\r\n") +
                      QString::fromUtf8(c.secondSection));
        const BuiltReply r = upddat(QStringLiteral("C:\\MENU\\UPD.txt"));
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_TRUE(r.failure.isEmpty()) << c.name;
        // A failing section sends nothing and sets no reply failure; its only trace is the entry
        // in errors.
        EXPECT_TRUE(r.pieces.isEmpty()) << c.name;
        EXPECT_EQ(
            dump(QStringLiteral("MenuType"), QStringLiteral("TypeNo, TypeName"), QStringLiteral("TypeNo")),
            QStringLiteral("1|new"))
            << c.name;
        EXPECT_EQ(dump(QStringLiteral("MenuItem"), QStringLiteral("TypeNo, ItemNo, ItemName"),
                       QStringLiteral("ItemNo")),
                  QStringLiteral("9|9|old"))
            << c.name;
        EXPECT_TRUE(menuFileExists()) << c.name;
        // One failure each, put in front of the operator; the update writes
        // no entry itself.
        ASSERT_EQ(errors.size(), 1) << c.name;
        EXPECT_EQ(errors[0].label, QStringLiteral("fmTCPSrv_MsgUPDDAT")) << c.name;
        EXPECT_TRUE(errors[0].loud) << c.name;
        EXPECT_FALSE(errors[0].description.isEmpty()) << c.name;
    }
    EXPECT_EQ(errorRecords(), 0);
    // Across all cases no error row and no audit row is written.
    EXPECT_EQ(auditRows(), 0);
}

// A missing file, a path that climbs out of its drive and a POSIX path fail with a reply failure,
// unlike a failing section; a refused path is quoted in the failure.
TEST_P(DataUpdateTest, MissingOrEscapingPathsFail) {
    const struct {
        const char* path;
        const char* failure;
    } cases[] = {
        {"C:\\MENU\\NONE.txt", "檔案不存在"},
        {"C:\\MENU\\..\\..\\..\\shop.db", "不接受的路徑: C:\\MENU\\..\\..\\..\\shop.db"},
        {"/etc/hostname", "不接受的路徑: /etc/hostname"},
    };
    for (const auto& c : cases) {
        const BuiltReply r = upddat(QString::fromUtf8(c.path));
        EXPECT_FALSE(r.ok) << c.path;
        EXPECT_EQ(r.failure, QString::fromUtf8(c.failure)) << c.path;
    }
}

// Commas split fields only outside '...' text, where '' stands for a quote. # fields split like
// any others, fields keep their quotes, and an empty line gives one empty field.
TEST(SectionFile, RowLinesSplitAtCommasOutsideText) {
    const struct {
        const char* line;
        QStringList values;
    } cases[] = {
        {"1,'牛肉麵',120.5", {"1", "'牛肉麵'", "120.5"}},
        {"1,'湯麵, 大碗',,NULL", {"1", "'湯麵, 大碗'", "", "NULL"}},
        {"'O''Neil, Jr','a,''b'',c'", {"'O''Neil, Jr'", "'a,''b'',c'"}},
        {"#少辣#,#不要蔥#", {"#少辣#", "#不要蔥#"}},
        {"", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitRowLine(QString::fromUtf8(c.line)), c.values) << c.line;
}

// Empty and NULL become NULL; a quoted string with doubled quotes, or a number in plain or
// exponent form, passes as written; #...# becomes a quoted string. Anything else is refused:
// trailing SQL, an unclosed quote or a bare word.
TEST(UpdateValueLiteral, OnlyPlainLiteralsPass) {
    const struct {
        const char* field;
        const char* literal; // nullptr: refused
    } cases[] = {
        {"", "NULL"},
        {"NULL", "NULL"},
        {"'O''Neil'", "'O''Neil'"},
        {"'麵類'", "'麵類'"},
        {"-12.5", "-12.5"},
        {"1e3", "1e3"},
        {"#2024/01/05#", "'2024/01/05'"},
        {"'a' || (SELECT 1)", nullptr},
        {"1)", nullptr},
        {"'a'); DROP TABLE x; --", nullptr},
        {"'unclosed", nullptr},
        {"abc", nullptr},
    };
    for (const auto& c : cases) {
        QString literal;
        const bool ok = updateValueLiteral(QString::fromUtf8(c.field), &literal);
        EXPECT_EQ(ok, c.literal != nullptr) << c.field;
        // The literal is compared only when accepted; a refusal is checked by ok alone.
        if (ok && c.literal) {
            EXPECT_EQ(literal, QString::fromUtf8(c.literal)) << c.field;
        }
    }
}

// Every TEST_P of DataUpdateTest runs once per engine, with its name taken from engineName.
INSTANTIATE_TEST_SUITE_P(Engines, DataUpdateTest, ::testing::Values(DbEngine::SQLite, DbEngine::PostgreSQL),
                         engineName);

} // namespace
} // namespace tcpsrv::test
