/*
 * Tests the reply builders for SELECT, table lists, field lists, field schemas and index lists
 * against a shop database, once per engine (SQLite and PostgreSQL) through the parameterised
 * suite. Each builder is called through buildReply on the main connection with a request's data.
 * The test then checks the BuiltReply: ok, the failure text, the pieces produced and the whole
 * reply. A good reply starts with "QV35", a command word and an eight-character status-and-count
 * field, and ends with kEtxText. A separate plain test checks isPlainTableName on its own.
 */
#include "commands/CollectingSink.h"
#include "support/ShopDbTest.h"

#include "commands/CatalogReplies.h"
#include "commands/QueryReplies.h"

namespace tcpsrv::test {
namespace {

class QueryRepliesTest : public ShopDbTest {
protected:
    // Every SELECT here goes to MsgSelect; the selector defaults to "00", which sends no type
    // line.
    BuiltReply select(const QString& sql, const QString& selector = QStringLiteral("00")) {
        return buildReply(mainConnection(), MsgSelect, sql, selector);
    }
    // Only used to pick the schema name that qualifies a table on this engine.
    bool sqlite() const { return GetParam() == DbEngine::SQLite; }
};

TEST_P(QueryRepliesTest, SelectWithoutFromIsRefused) {
    // A statement without FROM is refused before the database sees it, so there are no pieces and
    // the failure is the fixed refusal text.
    const BuiltReply r = select(QStringLiteral("select getdate()"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, QStringLiteral("不正確的SQL 查詢指令"));
    EXPECT_TRUE(r.pieces.isEmpty());
}

TEST_P(QueryRepliesTest, SelectWithNoRowIsTheHeaderAlone) {
    // With no rows, even selector "01" sends only the header: no column line, no type line and no
    // RECORD_ count.
    const BuiltReply r = select(QStringLiteral("SELECT TypeNo FROM MenuType"), QStringLiteral("01"));
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_EQ(r.reply, QStringLiteral("QV35SELECT00000000") + kEtxText);
}

TEST_P(QueryRepliesTest, SelectRowsWithTheTypeLineBySelector) {
    run(QStringLiteral("INSERT INTO MenuType (TypeNo, TypeName, Discount) VALUES (1, '麵類', 12.5)"));
    run(QStringLiteral("INSERT INTO MenuType (TypeNo, TypeName, Discount) VALUES (2, '飯類', NULL)"));
    const QString sql = QStringLiteral("SELECT TypeNo, TypeName, Discount FROM MenuType ORDER BY TypeNo");
    // A NULL Discount comes out as an empty field, each row ends in ';', and RECORD_2 carries the
    // row count.
    const QString rows = QStringLiteral("1\t麵類\t12.5;2\t飯類\t;RECORD_2") + kEtxText;
    // Selector "00" leaves out the type line, while "01" and "04" add "DBType_" with one letter
    // per column: N for the two numbers and C for the text.
    const struct {
        const char* selector;
        QString typeLine;
    } cases[] = {{"00", QString()},
                 {"01", QStringLiteral("DBType_N\tC\tN;")},
                 {"04", QStringLiteral("DBType_N\tC\tN;")}};
    for (const auto& c : cases) {
        const BuiltReply r = select(sql, QLatin1String(c.selector));
        ASSERT_TRUE(r.ok) << r.failure.toStdString();
        // Column names come back as the statement spelled them, on every engine.
        EXPECT_EQ(r.reply,
                  QStringLiteral("QV35SELECT00000000TypeNo\tTypeName\tDiscount;") + c.typeLine + rows)
            << c.selector;
    }
}

TEST_P(QueryRepliesTest, SelectDatesWithAndWithoutTimeOfDay) {
    run(QStringLiteral("INSERT INTO ORDERH (OrderPID, OrderDate, OPDate) VALUES ('A', '2024/01/05 14:05:09', "
                       "'2024/01/05 00:00:00')"));
    run(QStringLiteral("INSERT INTO ORDERH (OrderPID, OrderDate, OPDate) VALUES ('B', NULL, NULL)"));
    const BuiltReply r =
        select(QStringLiteral("SELECT OrderPID, OrderDate, OPDate FROM ORDERH ORDER BY OrderPID"),
               QStringLiteral("01"));
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    // A date whose time is midnight is sent as the date alone, a NULL date is an empty field, and
    // both date columns are typed D.
    EXPECT_EQ(r.reply, QStringLiteral("QV35SELECT00000000OrderPID\tOrderDate\tOPDate;DBType_C\tD\tD;"
                                      "A\t2024/01/05 14:05:09\t2024/01/05;B\t\t;RECORD_2") +
                           kEtxText);
}

TEST_P(QueryRepliesTest, SelectErrorsCarryTheDatabaseText) {
    const BuiltReply r = select(QStringLiteral("SELECT nothing FROM NoSuchTable"));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.failure.isEmpty());
    // The failure also writes exactly one error record naming the select handler.
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("fmTCPSrv_MsgSelect")), 1);
}

TEST_P(QueryRepliesTest, LTableCountsAndNamesTablesOnly) {
    // The view exists so the test can show that LTable leaves views out.
    run(QStringLiteral("CREATE VIEW MenuView AS SELECT TypeNo FROM MenuType"));
    const BuiltReply r = buildReply(mainConnection(), MsgLTable, QString());
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    ASSERT_TRUE(r.reply.startsWith(QStringLiteral("QV35LTable00")));
    ASSERT_TRUE(r.reply.endsWith(kEtxText));
    // The names sit between the 18-character header and the closing ETX, separated by ';'.
    const QStringList names = r.reply.mid(18).chopped(1).split(u';');
    // Characters 12 to 17 hold the name count zero-padded to six digits; 23 names would give
    // "000023".
    EXPECT_EQ(r.reply.mid(12, 6), QStringLiteral("%1").arg(names.size(), 6, 10, QLatin1Char('0')));
    // Names are compared in upper case because the engines may report them in different case.
    QStringList upper;
    for (const QString& n : names)
        upper << n.toUpper();
    EXPECT_TRUE(upper.contains(QStringLiteral("MENUTYPE")));
    EXPECT_TRUE(upper.contains(QStringLiteral("ORDERH")));
    EXPECT_FALSE(upper.contains(QStringLiteral("MENUVIEW")));
}

TEST_P(QueryRepliesTest, LFieldListsColumnsEndingInABlank) {
    const BuiltReply r = buildReply(mainConnection(), MsgLField, QStringLiteral("MenuNote"));
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    // Each column name is followed by a blank, and names are separated by commas.
    EXPECT_EQ(r.reply, QStringLiteral("QV35LField00000000RNo ,TypeNo ,ListNo ,ItemNote ,Remark ") + kEtxText);
}

TEST_P(QueryRepliesTest, LFieldRefusesAnythingButAPlainTableName) {
    run(QStringLiteral("INSERT INTO MenuType (TypeNo, TypeName) VALUES (1, 'A')"));
    // Each entry must be refused before it reaches the database, the empty name included.
    const char* refused[] = {
        "MenuType; DELETE FROM MenuType",
        "MenuType Where 1=1 --",
        "(SELECT 1) x",
        "a.b.c",
        "\"MenuType\"",
        "",
    };
    for (const char* name : refused) {
        const BuiltReply r = buildReply(mainConnection(), MsgLField, QString::fromUtf8(name));
        EXPECT_FALSE(r.ok) << name;
        // The failure text quotes the name exactly as it was given.
        EXPECT_TRUE(r.failure.contains(QString::fromUtf8(name))) << name;
        EXPECT_TRUE(r.pieces.isEmpty()) << name;
    }
    // One row is left, so the DELETE hidden in the first name never ran.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM MenuType")), QStringLiteral("1"));
    // A schema-qualified name gets through to the database.
    const QString schema = sqlite() ? QStringLiteral("main") : QStringLiteral("public");
    const BuiltReply r = buildReply(mainConnection(), MsgLField, schema + QStringLiteral(".MenuNote"));
    EXPECT_TRUE(r.ok) << r.failure.toStdString();
}

// Splits a catalogue reply into its title and its lines of fields.
QList<QStringList> catalogueLines(const BuiltReply& r, QString* title) {
    QList<QStringList> lines;
    EXPECT_TRUE(r.reply.startsWith(QStringLiteral("QV35SCHEMA00000000")));
    EXPECT_TRUE(r.reply.endsWith(kEtxText));
    // The first ';' part is the title; each later part is one line of tab-separated fields.
    const QStringList parts = r.reply.mid(18).chopped(1).split(u';');
    *title = parts.first();
    for (const QString& p : parts.mid(1))
        lines << p.split(u'\t');
    return lines;
}

TEST_P(QueryRepliesTest, SchemaOfOneTableNamesTypesAndSizes) {
    // The text after the first six characters names the table. A leading blank and lower case are
    // both accepted; the MenuItem request below has no blank.
    const BuiltReply r = buildReply(mainConnection(), MsgLFldSchema, QStringLiteral("123456 menunote"));
    ASSERT_TRUE(r.ok);
    QString title;
    const QList<QStringList> lines = catalogueLines(r, &title);
    EXPECT_EQ(title, QStringLiteral("TableName\tField Name\tType\tSize"));
    QStringList columns;
    for (const QStringList& l : lines) {
        ASSERT_EQ(l.size(), 4);
        EXPECT_EQ(l[0].toUpper(), QStringLiteral("MENUNOTE"));
        columns << l[1].toUpper();
        if (l[1].toUpper() == u"ITEMNOTE") {
            EXPECT_TRUE(l[2].contains(QStringLiteral("char"), Qt::CaseInsensitive)) << l[2].toStdString();
            EXPECT_EQ(l[3], QStringLiteral("100"));
        }
    }
    // Columns come back in the table's own order.
    EXPECT_EQ(columns.join(u','), QStringLiteral("RNO,TYPENO,LISTNO,ITEMNOTE,REMARK"));
    // The decimal form keeps precision and scale in the type.
    const BuiltReply item = buildReply(mainConnection(), MsgLFldSchema, QStringLiteral("123456MenuItem"));
    // Price1's type keeps precision and scale, "NUMERIC(14,2)", and its size field is the
    // precision, 14.
    EXPECT_TRUE(item.reply.contains(QStringLiteral("\tPrice1\tNUMERIC(14,2)\t14;"), Qt::CaseInsensitive))
        << item.reply.toStdString();
}

TEST_P(QueryRepliesTest, SchemaOfAllTablesInNameOrder) {
    // With only the six prefix characters and no name, every table is listed.
    const BuiltReply r = buildReply(mainConnection(), MsgLFldSchema, QStringLiteral("123456"));
    ASSERT_TRUE(r.ok);
    QString title;
    const QList<QStringList> lines = catalogueLines(r, &title);
    QStringList tables;
    for (const QStringList& l : lines)
        if (tables.isEmpty() || tables.last() != l[0]) tables << l[0];
    // The shop schema has at least 20 tables.
    EXPECT_GE(tables.size(), 20);
    QStringList sorted = tables;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(tables, sorted);
}

TEST_P(QueryRepliesTest, IndexesNumberedPerTableWithTheirKeys) {
    run(QStringLiteral("CREATE INDEX MenuItem_Name ON MenuItem (ItemName)"));
    // Index requests take nine prefix characters before the table name, not six.
    const BuiltReply r = buildReply(mainConnection(), MsgListIndex, QStringLiteral("123456789 menuitem"));
    ASSERT_TRUE(r.ok);
    QString title;
    const QList<QStringList> lines = catalogueLines(r, &title);
    EXPECT_EQ(title, QStringLiteral("TableName\tIndex No\tIndex Name\tField"));
    QStringList keys;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 4);
        EXPECT_EQ(lines[i][0].toUpper(), QStringLiteral("MENUITEM"));
        // Index numbers start at 1 for each table.
        EXPECT_EQ(lines[i][1], QString::number(i + 1));
        // A key with several fields joins them with '+', as in MENUITEM_KEY=TYPENO+ITEMNO.
        keys << lines[i][2].toUpper() + u'=' + lines[i][3].toUpper();
    }
    EXPECT_TRUE(keys.contains(QStringLiteral("MENUITEM_KEY=TYPENO+ITEMNO"))) << keys.join(u' ').toStdString();
    EXPECT_TRUE(keys.contains(QStringLiteral("MENUITEM_NAME=ITEMNAME"))) << keys.join(u' ').toStdString();
}

TEST_P(QueryRepliesTest, CatalogueRequestsTooShortAreRefused) {
    const struct {
        bool (*build)(ReplyContext&);
        const char* data;
    } cases[] = {{MsgLFldSchema, "12345"}, {MsgListIndex, "12345678"}};
    for (const auto& c : cases) {
        const BuiltReply r = buildReply(mainConnection(), c.build, QString::fromUtf8(c.data));
        EXPECT_FALSE(r.ok) << c.data;
        EXPECT_EQ(r.failure, QStringLiteral("指令格式錯誤")) << c.data;
    }
}

// Letters of any script, digits and underscore are accepted, plus at most one dot between two
// non-empty parts; a leading dot and the empty name are refused.
TEST(PlainTableName, LettersDigitsUnderscoreAndOneQualifier) {
    const struct {
        const char* name;
        bool plain;
    } cases[] = {{"MenuItem", true},   {"xx_PARAM2", true},  {"dbo.MenuItem", true}, {"菜單", true},
                 {"a.b.c", false},     {"Menu Item", false}, {"Menu-Item", false},   {"MenuItem;", false},
                 {".MenuItem", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(isPlainTableName(QString::fromUtf8(c.name)), c.plain) << c.name;
}

// Every TEST_P above runs once on each engine, named by engineName.
INSTANTIATE_TEST_SUITE_P(Engines, QueryRepliesTest, ::testing::Values(DbEngine::SQLite, DbEngine::PostgreSQL),
                         engineName);

} // namespace
} // namespace tcpsrv::test
