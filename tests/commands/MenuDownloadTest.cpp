/*
 * Tests MsgDownLoadMenu, which builds the DLMENU reply from three parts. First a header with the
 * column title, then every item joined with its category, then a closing RECORD count.
 * downloadMenu runs it through buildReply on the shop connection and records each piece the debug
 * callback receives, while the reply keeps its own grouping of pieces. menuItemFilter turns the
 * kitchen-type list into the WHERE clause the item query uses.
 */
#include "commands/CollectingSink.h"
#include "support/ShopDbTest.h"

#include "commands/MenuDownload.h"

namespace tcpsrv::test {
namespace {

class MenuDownloadTest : public ShopDbTest {
protected:
    // Types and items are inserted out of order, so the expected reply shows the sorting. The
    // third item has a NULL code, type and price, and its category has no Price1Cap.
    void addMenu() {
        run(QStringLiteral("INSERT INTO MenuType (TypeNo, TypeName, Price1Cap) VALUES (2, '飯類', NULL)"));
        run(QStringLiteral("INSERT INTO MenuType (TypeNo, TypeName, Price1Cap) VALUES (1, '麵類', '大')"));
        run(QStringLiteral(
            "INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, KPType) "
            "VALUES (1, 20, '陽春麵', 'A02', 'N', 45.5, 'K2')"));
        run(QStringLiteral(
            "INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, KPType) "
            "VALUES (1, 10, '牛肉麵', 'A01', 'N', 120, 'K1')"));
        run(QStringLiteral(
            "INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, KPType) "
            "VALUES (2, 5, '滷肉飯', NULL, NULL, NULL, 'K3')"));
    }
};

const QString kTitle = QStringLiteral("類別號\t類別名稱\t排序號\t產品名稱\t價別\t單價\t部門\t菜式別\t代碼;");

// trace may be null, in which case the callback drops each piece.
BuiltReply downloadMenu(DbConnection& db, const QString& loadKPType, QStringList* trace = nullptr) {
    return buildReply(
        db,
        [&](ReplyContext& c) {
            return MsgDownLoadMenu(c, loadKPType, [trace](const QString& piece) {
                if (trace) trace->append(piece);
            });
        },
        QString());
}

TEST(MenuItemFilter, ListsEachTrimmedTypeAsALiteral) {
    // Blank input gives the always-true filter. Entries are split on commas, trimmed and quoted,
    // and a single quote is doubled so K'1 stays one literal.
    const struct {
        const char* loadKPType;
        const char* filter;
    } cases[] = {
        {"", " Where 1 = 1 "},
        {"   ", " Where 1 = 1 "},
        {"K1", " Where 1 = 1  And KPType IN ( 'K1' )"},
        {" K1 , K2 ", " Where 1 = 1  And KPType IN ( 'K1','K2' )"},
        {"K'1", " Where 1 = 1  And KPType IN ( 'K''1' )"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menuItemFilter(QString::fromUtf8(c.loadKPType)), QString::fromUtf8(c.filter))
            << c.loadKPType;
}

TEST_P(MenuDownloadTest, NoCategoryFailsWithItsText) {
    const BuiltReply r = downloadMenu(mainConnection(), QString());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, QStringLiteral("未設定產品類別檔"));
    EXPECT_TRUE(r.reply.isEmpty());
}

TEST_P(MenuDownloadTest, ItemsInCategoryAndItemOrderWithTheCount) {
    addMenu();
    QStringList trace;
    const BuiltReply r = downloadMenu(mainConnection(), QString(), &trace);
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    // NULL text becomes empty and a NULL price 0; each item row repeats its category's number,
    // name and Price1Cap.
    EXPECT_EQ(r.reply, QStringLiteral("QV35DLMenu00000000") + kTitle +
                           QStringLiteral("1\t麵類\t10\t牛肉麵\t大\t120\tK1\tN\tA01;"
                                          "1\t麵類\t20\t陽春麵\t大\t45.5\tK2\tN\tA02;"
                                          "2\t飯類\t5\t滷肉飯\t\t0\tK3\t\t;RECORD_3") +
                           kEtxText);
    // The header, the items gathered into one piece, the count; the debug
    // trace still has one entry per item.
    EXPECT_EQ(r.pieces.size(), 3);
    EXPECT_EQ(trace.size(), 4);
    EXPECT_EQ(trace.last(), QStringLiteral("RECORD_3") + kEtxText);
}

TEST_P(MenuDownloadTest, KitchenTypeFilter) {
    addMenu();
    const struct {
        const char* loadKPType;
        const char* count;
        const char* codes;
    } cases[] = {
        {" K1 , K3 ", "RECORD_2", "A01,"},
        {"K2", "RECORD_1", "A02"},
        {"K9", "RECORD_0", ""},
    };
    for (const auto& c : cases) {
        QStringList trace;
        const BuiltReply r = downloadMenu(mainConnection(), QString::fromUtf8(c.loadKPType), &trace);
        ASSERT_TRUE(r.ok) << c.loadKPType;
        EXPECT_TRUE(r.reply.startsWith(QStringLiteral("QV35DLMenu00000000") + kTitle)) << c.loadKPType;
        EXPECT_TRUE(r.reply.endsWith(QString::fromUtf8(c.count) + kEtxText)) << r.reply.toStdString();
        QStringList codes;
        // Every trace entry except the last, the count, is one item row. Its ninth tab field is
        // the code with the closing semicolon, which chopped removes; the NULL-code K3 item gives
        // the empty entry after A01.
        for (const QString& piece : trace.mid(0, trace.size() - 1))
            codes << piece.section(u'\t', 8).chopped(1);
        EXPECT_EQ(codes.join(u','), QString::fromUtf8(c.codes)) << c.loadKPType;
    }
}

TEST_P(MenuDownloadTest, MissingItemTableFailsAfterTheHeaderWithOneEntry) {
    run(QStringLiteral("INSERT INTO MenuType (TypeNo, TypeName) VALUES (1, 'A')"));
    run(QStringLiteral("DROP TABLE MenuItem"));
    const BuiltReply r = downloadMenu(mainConnection(), QString());
    EXPECT_FALSE(r.ok);
    // A database fault is not a text failure: the failure stays empty, and the fault is written
    // once as an error record.
    EXPECT_TRUE(r.failure.isEmpty());
    EXPECT_EQ(r.pieces.size(), 1); // the header went out before the fault
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("fmTCPSrv_MsgDownLoadMenu")), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, MenuDownloadTest, ::testing::Values(DbEngine::SQLite, DbEngine::PostgreSQL),
                         engineName);

} // namespace
} // namespace tcpsrv::test
