/*
 * Runs the server as a separate process and drives its menu and data commands over a socket, once
 * on the demo SQLite shop and once on PostgreSQL. Each test starts from a menu of one type and one
 * item, written through the QV35SERVER raw SQL command so both engines are set up the same way.
 * Replies from request come without the trailing character 3, while readReply keeps it, which is
 * why the comparisons differ. Beyond reply layouts, the tests check that refused statements change
 * nothing, that concurrent menu-file requests never mix their output, and that one slow query
 * holds up only its own client.
 */
#include "support/ServerProcess.h"
#include "support/ShopDbTest.h"

#include "text/Big5.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

// The menu and data commands against a running server, on the demo SQLite
// shop and on PostgreSQL.
class MenuDataProtocol : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // PostgreSQL runs only when TCPSRV_TEST_PG is set. A fresh database is made, and GCNT and
        // GCNTMENU in the server's INI are pointed at it before start, so the server opens that
        // database.
        if (QLatin1String(GetParam()) == QLatin1String("PostgreSQL")) {
            if (qEnvironmentVariable("TCPSRV_TEST_PG").isEmpty()) GTEST_SKIP() << "TCPSRV_TEST_PG is not set";
            QString pg, why;
            ASSERT_TRUE(freshPostgresShop(QStringLiteral("tcpsrv_menudata_pg"), &pg, &why))
                << why.toStdString();
            server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNT"), pg);
            server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"), pg);
        }
        ASSERT_TRUE(server.start()) << server.output().toStdString();
        ASSERT_TRUE(client.connectTo(server.port()));
        ASSERT_TRUE(client.login()) << server.output().toStdString() << server.errors().toStdString();
        // Items are removed before their types and both tables refilled, so each test sees exactly
        // one type and one item whatever the shop held before.
        sql(QStringLiteral("DELETE FROM MenuItem"));
        sql(QStringLiteral("DELETE FROM MenuType"));
        sql(QStringLiteral("INSERT INTO MenuType (TypeNo, TypeName, Price1Cap) VALUES (1, '麵類', '大')"));
        sql(QStringLiteral(
            "INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, KPType) "
            "VALUES (1, 10, '牛肉麵', 'A01', 'N', 120, 'K1')"));
    }
    void sql(const QString& statement) {
        // A reply starting with the command name and 00 means success; anything else stops the
        // test and shows the statement with its reply.
        const QString r = client.request(QStringLiteral("QV35SERVER00") + statement);
        ASSERT_TRUE(r.startsWith(QStringLiteral("QV35SERVER00")))
            << statement.toStdString() << ": " << r.toStdString();
    }

    ServerProcess server;
    Client client;
};

TEST_P(MenuDataProtocol, CommandsAnswerWithTheirLayouts) {
    // Each reply must start with the given text and contain the part, ignoring case; an empty part
    // checks only the start. The two digits after the command name carry the result: SELECT
    // answers 06 to anything but a plain query, LFIELD answers 09 and echoes the name when a
    // statement is appended, DDMENU answers 24 with one parameter, and UPDDAT answers 25 for a
    // missing or refused path.
    const struct {
        const char* request;
        const char* replyStart;
        const char* replyPart;
    } cases[] = {
        {"QV35DLMENU00", "QV35DLMenu00000000類別號\t", "1\t麵類\t10\t牛肉麵\t大\t120\tK1\tN\tA01;RECORD_1"},
        {"QV35SELECT01SELECT TypeNo, TypeName FROM MenuType",
         "QV35SELECT00000000TypeNo\tTypeName;DBType_N\tC;", "1\t麵類;RECORD_1"},
        {"QV35SELECT00select getdate()", "QV35SELECT06000000", "不正確的SQL 查詢指令"},
        {"QV35SELECT00DELETE FROM MenuType", "QV35SELECT06000000", ""},
        {"QV35LTABLE00", "QV35LTable00", ";"},
        {"QV35LFIELD00MenuType", "QV35LField00000000RNo ,TypeNo ,TypeName ,", "Remark "},
        {"QV35LFIELD00MenuType;DELETE FROM MenuType", "QV35LFIELD09000000", "MenuType;DELETE FROM MenuType"},
        {"QV35SCHEMA00123456MenuType", "QV35SCHEMA00000000TableName\tField Name\tType\tSize;",
         "\tTypeName\t"},
        {"QV35LSTIDX00123456789MenuType", "QV35SCHEMA00000000TableName\tIndex No\tIndex Name\tField;",
         "\t1\t"},
        {"QV35DDMENU00123456C:\\MENU", "QV35DDMENU24000000參數錯誤", ""},
        {"QV35UPDDAT00123456C:\\NONE.txt", "QV35UPDDAT25000000檔案不存在", ""},
        {"QV35UPDDAT00123456/etc/hostname", "QV35UPDDAT25000000", "/etc/hostname"},
    };
    for (const auto& c : cases) {
        const QString reply = client.request(QString::fromUtf8(c.request), 10000);
        EXPECT_TRUE(reply.startsWith(QString::fromUtf8(c.replyStart)))
            << c.request << " -> " << reply.toStdString();
        EXPECT_TRUE(reply.contains(QString::fromUtf8(c.replyPart), Qt::CaseInsensitive))
            << c.request << " -> " << reply.toStdString();
    }
    // The refused path is the update's one failure, written once by the
    // command's boundary under the update's label.
    const QString errors = fromBig5(server.homeFile(QStringLiteral("tcpsrv.ERR")));
    EXPECT_EQ(errors.count(QStringLiteral("處理程序: (fmTCPSrv_MsgUPDDAT)")), 1) << errors.toStdString();
    // The DELETE sent through SELECT was refused, so the one type is still there.
    EXPECT_EQ(client.request(QStringLiteral("QV35SELECT00SELECT COUNT(*) AS n FROM MenuType")),
              QStringLiteral("QV35SELECT00000000n;1;RECORD_1"));
}

TEST_P(MenuDataProtocol, MenuFileAppliedByUpdateLeavesTheMenuAsItWas) {
    // Only the drive folder is made; DDMENU creates MENU itself.
    QDir().mkpath(server.home() + QStringLiteral("/drives/c"));
    const QString made = client.request(QStringLiteral("QV35DDMENU00123456C:\\MENU,N"), 10000);
    ASSERT_EQ(made, QStringLiteral("QV35DDMENU00000000C:\\MENU\\DDMENU.txt"));
    // The item is changed so that applying the file can be seen to restore it.
    sql(QStringLiteral("UPDATE MenuItem SET ItemName = 'changed'"));
    EXPECT_EQ(client.request(QStringLiteral("QV35UPDDAT00123456C:\\MENU\\DDMENU.txt"), 10000),
              QStringLiteral("QV35UPDDAT00000000成功更新資料庫"));
    EXPECT_EQ(client.request(QStringLiteral("QV35SELECT00SELECT ItemName FROM MenuItem")),
              QStringLiteral("QV35SELECT00000000ItemName;牛肉麵;RECORD_1"));
    // Applying the file removes it afterwards.
    EXPECT_FALSE(QFile::exists(server.home() + QStringLiteral("/drives/c/MENU/DDMENU.txt")));
}

// Terminals asking for the same menu file at the same moment each get the
// whole file: one request writes it after the other, and each puts its file
// in place only once it is complete.
TEST_P(MenuDataProtocol, MenuFilesAskedForAtOnceAreEachWrittenWhole) {
    // Twenty thousand extra items make the file large enough that writes done at once would
    // overlap. The recursive CTE runs on both engines.
    sql(QStringLiteral(
        "INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, KPType) "
        "SELECT 1, 100 + i, 'dish', 'C', 'N', 50, 'K1' FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
        "SELECT i + 1 FROM n WHERE i < 20000) SELECT i FROM n) AS numbers"));
    const QString folder = server.home() + QStringLiteral("/drives/c/MENU");
    QDir().mkpath(folder);
    const QString request = QStringLiteral("QV35DDMENU00123456C:\\MENU,N");
    const QString made = QStringLiteral("QV35DDMENU00000000C:\\MENU\\DDMENU.txt");
    ASSERT_EQ(client.request(request, 60000), made);
    // The file written for one request alone is the reference that the concurrent run must match
    // byte for byte.
    const QByteArray alone = readFile(folder + QStringLiteral("/DDMENU.txt"));
    const QString text = fromBig5(alone);
    ASSERT_EQ(text.count(QStringLiteral("TABLECSV_MENUITEM\r\n")), 1);
    const qsizetype sections = text.count(QStringLiteral("TABLECSV_"));

    std::vector<std::unique_ptr<Client>> terminals;
    for (int i = 0; i < 3; ++i) {
        terminals.push_back(std::make_unique<Client>());
        ASSERT_TRUE(terminals.back()->connectTo(server.port()) && terminals.back()->login());
    }
    // All three requests are sent before any reply is read, so the server handles them together.
    for (auto& terminal : terminals)
        terminal->send(request);
    for (auto& terminal : terminals)
        EXPECT_EQ(fromBig5(terminal->readReply(60000)), made + QChar(3));
    const QByteArray together = readFile(folder + QStringLiteral("/DDMENU.txt"));
    EXPECT_EQ(fromBig5(together).count(QStringLiteral("TABLECSV_")), sections);
    EXPECT_TRUE(together == alone) << together.size() << " bytes, alone " << alone.size();
    // Nothing else is left in the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("DDMENU.txt")});
}

TEST_P(MenuDataProtocol, LongQueryHoldsOnlyItsOwnClient) {
    Client other;
    ASSERT_TRUE(other.connectTo(server.port()));
    ASSERT_TRUE(other.login());
    // Three million rows keep the first client's reply streaming long enough for the other
    // client's echo to be answered in the meantime.
    const int rows = 3000000;
    client.send(
        QStringLiteral(
            "QV35SELECT00WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "SELECT i, 'abcdefghijabcdefghij' AS pad FROM n")
            .arg(rows));
    // The echo is queued behind the query on the same connection before either reply is read.
    client.send(QStringLiteral("QV35ECHOSV00"));
    // Another terminal is answered while the query streams.
    const QString echo = other.request(QStringLiteral("QV35ECHOSV00"), 5000);
    EXPECT_EQ(echo, QStringLiteral("QV35ECHOSV00000000127.0.0.1"));
    // The same client gets its whole result first, then its echo.
    const QByteArray result = client.readReply(120000);
    // The closing row count shows that the result arrived whole.
    EXPECT_TRUE(result.endsWith(QStringLiteral(";RECORD_%1\x03").arg(rows).toLatin1()))
        << result.right(40).toStdString();
    EXPECT_EQ(client.readReply(5000), QByteArray("QV35ECHOSV00000000127.0.0.1\x03"));
}

INSTANTIATE_TEST_SUITE_P(Engines, MenuDataProtocol, ::testing::Values("SQLite", "PostgreSQL"));

} // namespace
