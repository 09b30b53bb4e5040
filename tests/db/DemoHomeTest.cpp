/*
 * Builds a demo home in the test folder and checks that it works at once on the embedded SQLite
 * database. The settings, the menu connection, parameters, codes, demo rows, every shop table and
 * the first number drawn are all checked. A second test checks that a shop.db already in the
 * folder makes creation fail and leaves the file as it was. TearDown resets the database state
 * before the TestHome teardown runs.
 */
#include "db/Database.h"
#include "db/Numbering.h"
#include "db/Parameters.h"
#include "db/CodeLookup.h"
#include "host/DemoHome.h"
#include "host/Ini.h"
#include "support/TestHome.h"

#include <QFileInfo>

namespace tcpsrv::test {
namespace {

class DemoHomeTest : public TestHome {
protected:
    // Resets the database state before the base teardown, so connections and settings opened in
    // one test do not carry into the next.
    void TearDown() override {
        resetDatabaseStateForTesting();
        TestHome::TearDown();
    }
    // Gives the first column of the first row as text, or "<no row>" when there is none. A failed
    // or empty query therefore compares as its own value rather than as an empty string.
    QString scalar(const QString& sql) {
        DbResult r = mainConnection().execute(sql);
        return r.next() ? r.text(0) : QStringLiteral("<no row>");
    }
};

TEST_F(DemoHomeTest, RunsAtOnceOnTheEmbeddedDatabase) {
    QString why;
    ASSERT_TRUE(createDemoHome(folder(), &why)) << why.toStdString();
    // The written settings file must carry a non-empty GCNTMENU entry under PARAM before
    // InitINIgCNT reads the settings.
    EXPECT_FALSE(ReadIni(processSettings().IniFile, QStringLiteral("PARAM"), QStringLiteral("GCNTMENU")).isEmpty());
    ASSERT_TRUE(InitINIgCNT());
    ASSERT_TRUE(openMenuConnection(QStringLiteral("QV35")));
    EXPECT_EQ(dbDialect().KindName, QStringLiteral("SQLITE"));

    QString value = QStringLiteral("unset");
    // A parameter the demo does not define, OPDATE, makes getParamValue return false, while
    // StoreID is present.
    EXPECT_FALSE(getParamValue(QStringLiteral("OPDATE"), value));
    EXPECT_TRUE(getParamValue(QStringLiteral("StoreID"), value));
    QString dscp;
    EXPECT_TRUE(getCodeDscp(QStringLiteral("KPTYPE"), QStringLiteral("K1"), dscp));
    // The exact counts pin the demo rows: two areas numbered 90 or above, two TBLINFO rows in area
    // 92, one S1 menu item, four of the A1/T1/AN kinds and two shifts.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TBLAREA WHERE AreaNo >= 90")), QStringLiteral("2"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TBLINFO WHERE AreaNo = 92")), QStringLiteral("2"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM MenuItem WHERE ItemType = 'S1'")), QStringLiteral("1"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM MenuItem WHERE ItemType IN ('A1', 'T1', 'AN')")),
              QStringLiteral("4"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM SHIFT")), QStringLiteral("2"));
    DbResult users = menuConnection().execute(QStringLiteral("Select UserID , UserName , UserPWD From ID_User "));
    ASSERT_TRUE(users.next());
    EXPECT_FALSE(users.text(QStringLiteral("UserName")).isEmpty());
    // Each table only has to answer COUNT(*); "<no row>" means the query failed, and the table's
    // name is added to the failure message.
    for (const char* table : {"xxNO", "xxAPLOG", "ORDERH", "ORDERI", "PO_H", "PO_I", "OCHECK", "KPORT", "RPTTIMESET",
                              "MATLIST", "MATUSAGE", "MenuNote", "xxCODETYPE", "Cust"})
        EXPECT_NE(scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)), QStringLiteral("<no row>"))
            << table;
    qint64 n = 0;
    QString text;
    // On a fresh demo home, the first number drawn for code 0101 on that day is 1.
    EXPECT_TRUE(getXXNo(QStringLiteral("0101"), QStringLiteral("20240105"), n, text));
    EXPECT_EQ(n, 1);
}

TEST_F(DemoHomeTest, NeverOverwritesAnExistingShopDatabase) {
    // A shop.db already in the folder must make createDemoHome fail with a reason, and the file's
    // bytes must stay unchanged.
    writeBytes(QStringLiteral("shop.db"), QByteArrayLiteral("shop data"));
    QString why;
    EXPECT_FALSE(createDemoHome(folder(), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("already exists")));
    EXPECT_EQ(readBytes(QStringLiteral("shop.db")), QByteArrayLiteral("shop data"));
}

} // namespace
} // namespace tcpsrv::test
