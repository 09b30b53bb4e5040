/*
 * Checks createDemoHome in two cases. On an empty folder it must build a home whose ini and SQLite
 * shop database let ShopDatabase open at once, with parameters, codes, areas, tables, menu items,
 * shifts, users and numbering tables already seeded. On a folder that already holds shop.db it
 * must refuse and leave that file untouched. The fixture owns one ShopDatabase per test and closes
 * it in TearDown before TestHome's own teardown runs.
 */
#include "server/DemoHome.h"
#include "base/Ini.h"
#include "db/CodeLookup.h"
#include "db/Numbering.h"
#include "db/Parameters.h"
#include "db/ShopDatabase.h"
#include "support/TestHome.h"

#include <QFileInfo>

namespace tcpsrv::test {
namespace {

class DemoHomeTest : public TestHome {
protected:
    void TearDown() override {
        shop.close();
        TestHome::TearDown();
    }
    // Returns the first column of the first row, or "<no row>". A COUNT(*) over an existing table
    // always yields a row, so "<no row>" in the table loop means the query itself failed.
    QString scalar(const QString& sql) {
        DbResult r = shop.main.execute(sql);
        return r.next() ? r.text(0) : QStringLiteral("<no row>");
    }
    ShopDatabase shop;
};

TEST_F(DemoHomeTest, RunsAtOnceOnTheEmbeddedDatabase) {
    QString why;
    ASSERT_TRUE(createDemoHome(folder(), &why)) << why.toStdString();
    EXPECT_FALSE(
        ReadIni(processSettings().IniFile, QStringLiteral("PARAM"), QStringLiteral("GCNTMENU")).isEmpty());
    // It holds the connection strings: the owner's only.
    EXPECT_EQ(QFileInfo(processSettings().IniFile).permissions() & QFile::Permissions(0x7077),
              QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(shop.InitINIgCNT(processSettings().IniFile));
    ASSERT_TRUE(shop.openMenuConnection(processSettings().IniFile, QStringLiteral("QV35")));
    EXPECT_EQ(shop.dialect().KindName, QStringLiteral("SQLITE"));

    QString value = QStringLiteral("unset");
    // The demo seeds StoreID but not OPDATE, so only the second lookup finds a value.
    EXPECT_FALSE(getParamValue(shop.main, QStringLiteral("OPDATE"), value));
    EXPECT_TRUE(getParamValue(shop.main, QStringLiteral("StoreID"), value));
    QString dscp;
    EXPECT_TRUE(getCodeDscp(shop.main, QStringLiteral("KPTYPE"), QStringLiteral("K1"), dscp));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TBLAREA WHERE AreaNo >= 90")), QStringLiteral("2"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TBLINFO WHERE AreaNo = 92")), QStringLiteral("2"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM MenuItem WHERE ItemType = 'S1'")),
              QStringLiteral("1"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM MenuItem WHERE ItemType IN ('A1', 'T1', 'AN')")),
              QStringLiteral("4"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM SHIFT")), QStringLiteral("2"));
    DbResult users = shop.menu.execute(QStringLiteral("Select UserID , UserName , UserPWD From ID_User "));
    ASSERT_TRUE(users.next());
    EXPECT_FALSE(users.text(QStringLiteral("UserName")).isEmpty());
    for (const char* table : {"xxNO", "xxAPLOG", "ORDERH", "ORDERI", "PO_H", "PO_I", "OCHECK", "KPORT",
                              "RPTTIMESET", "MATLIST", "MATUSAGE", "MenuNote", "xxCODETYPE", "Cust"})
        EXPECT_NE(scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)),
                  QStringLiteral("<no row>"))
            << table;
    // On freshly seeded xxNO, the first number drawn for key 0101 on a date is 1.
    const Expected<DrawnNumber> n = getXXNo(shop.main, QStringLiteral("0101"), QStringLiteral("20240105"));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->number, 1);
}

// An existing shop.db makes createDemoHome fail with a reason that says it already exists, and it
// must not rewrite the file.
TEST_F(DemoHomeTest, NeverOverwritesAnExistingShopDatabase) {
    writeBytes(QStringLiteral("shop.db"), QByteArrayLiteral("shop data"));
    QString why;
    EXPECT_FALSE(createDemoHome(folder(), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("already exists")));
    EXPECT_EQ(readBytes(QStringLiteral("shop.db")), QByteArrayLiteral("shop data"));
}

} // namespace
} // namespace tcpsrv::test
