/*
 * Runs DbResult and DbConnection through every engine on the shop schema that ShopDbTest prepares.
 * The tests insert rows with run and read them back with execute and scalar. They check field
 * names, types and NULL against empty text, the date forms SQLite accepts from text, and that
 * on-demand text matches value text. They also cover affected-row counts, failures reported at
 * execution and while stepping rows, nested queries, transactions, dialect functions, the table
 * catalogue, the demo script and the statement timeout.
 */
#include "base/ProcessSettings.h"
#include "db/DbTypeCode.h"
#include "db/SchemaScripts.h"
#include "db/ShopDatabase.h"
#include "db/SqlLiterals.h"
#include "db/ValueText.h"
#include "support/ShopDbTest.h"

#include <QDateTime>

namespace tcpsrv::test {
namespace {

using DataAccessTest = ShopDbTest;

// Two rows tell NULL from empty text: K1 has a NULL Remark, and K2 an empty but non-null Dscp.
TEST_P(DataAccessTest, RowsComeBackByNameAndPositionWithNullToldFromEmpty) {
    run(QStringLiteral(
        "INSERT INTO xxCODE (CodeType, Code, Dscp, Remark) VALUES ('KPTYPE', 'K1', '熱炒', NULL)"));
    run(QStringLiteral("INSERT INTO xxCODE (CodeType, Code, Dscp, Remark) VALUES ('KPTYPE', 'K2', '', 'x')"));
    DbResult r =
        mainConnection().execute(QStringLiteral("SELECT Code, Dscp, Remark FROM xxCODE ORDER BY Code"));
    ASSERT_TRUE(r.ok()) << r.error().description.toStdString();
    EXPECT_TRUE(r.hasRows());
    // A SELECT reports -1 for affected rows.
    EXPECT_EQ(r.affectedRows(), -1);
    ASSERT_EQ(r.fieldCount(), 3);
    EXPECT_EQ(r.fieldName(1), QStringLiteral("Dscp"));
    ASSERT_TRUE(r.next());
    // Lookup by name ignores letter case.
    EXPECT_EQ(r.text(QStringLiteral("DSCP")), QStringLiteral("熱炒"));
    EXPECT_TRUE(r.isNull(2));
    // text() gives a null QString for NULL, while an empty stored string does not count as null.
    EXPECT_EQ(r.text(2), QString());
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.text(0), QStringLiteral("K2"));
    EXPECT_FALSE(r.isNull(1));
    EXPECT_EQ(r.value(1).toString(), QString());
    EXPECT_FALSE(r.next());

    // Column names come back as the statement spells them, else as the schema does.
    DbResult all = mainConnection().execute(QStringLiteral("SELECT * FROM xxcode WHERE code = 'K1'"));
    ASSERT_TRUE(all.ok());
    // With *, names keep the schema's spelling even though the statement writes the table and
    // column in lower case.
    EXPECT_EQ(all.fieldName(0), QStringLiteral("RNo"));
    EXPECT_EQ(all.fieldName(1), QStringLiteral("CodeType"));
    EXPECT_EQ(all.indexOf(QStringLiteral("DSCP")), 3);
    // An alias keeps the case the statement gives it.
    DbResult spelled = mainConnection().execute(QStringLiteral("SELECT codetype AS kInd FROM xxCODE"));
    EXPECT_EQ(spelled.fieldName(0), QStringLiteral("kInd"));
}

TEST_P(DataAccessTest, ColumnsTellDateTextAndNumberApart) {
    // QuotDate with the dialect's DateQuote writes a date literal each engine stores as its own
    // date type.
    run(QStringLiteral(
            "INSERT INTO ORDERH (OrderPID, OrderDate, AreaNo, OrderAmt, TblName) VALUES ('A01-1', ") +
        QuotDate(QDate(2024, 1, 5), shop.dialect().DateQuote) + QStringLiteral(", 3, 12.5, 'A01')"));
    DbResult r = mainConnection().execute(
        QStringLiteral("SELECT OrderDate, TblName, AreaNo, OrderAmt, 0 AS SeqCount FROM ORDERH"));
    ASSERT_TRUE(r.next()) << r.error().description.toStdString();
    EXPECT_TRUE(DbTypeCode::isDate(r.fieldType(0)));
    EXPECT_TRUE(DbTypeCode::isText(r.fieldType(1)));
    EXPECT_TRUE(DbTypeCode::isNumber(r.fieldType(2)));
    EXPECT_TRUE(DbTypeCode::isNumber(r.fieldType(3)));
    // A constant 0 in the select list counts as a number too.
    EXPECT_TRUE(DbTypeCode::isNumber(r.fieldType(4)));
    EXPECT_EQ(r.value(0).toDateTime(), QDateTime(QDate(2024, 1, 5), QTime(0, 0)));
    EXPECT_DOUBLE_EQ(r.value(3).toDouble(), 12.5);
    EXPECT_EQ(r.fieldName(4), QStringLiteral("SeqCount"));
}

TEST_P(DataAccessTest, DateColumnsReadEveryStoredFormAndLeaveOtherTextAlone) {
    // SQLite keeps dates as text, and a date column's value becomes a QDateTime only when it fits
    // an accepted form.
    if (GetParam() != DbEngine::SQLite) GTEST_SKIP() << "only SQLite keeps dates as text";
    const QDate day(2024, 1, 5);
    // Accepted forms are dates with slashes or dashes, a time after a space, or after T only with
    // dashes, milliseconds, and spaces around the value. Mixed separators, an out-of-range month
    // or hour, unpadded parts and empty text are rejected.
    const struct {
        const char* stored;
        QDateTime read; // invalid: the text comes back as it is
    } cases[] = {
        {"2024/01/05", QDateTime(day, QTime(0, 0))},
        {"2024-01-05", QDateTime(day, QTime(0, 0))},
        {"2024/01/05 12:34:56", QDateTime(day, QTime(12, 34, 56))},
        {"2024-01-05T12:34:56", QDateTime(day, QTime(12, 34, 56))},
        {" 2024-01-05 12:34:56.789 ", QDateTime(day, QTime(12, 34, 56, 789))},
        {"2024/01/05T12:34:56", {}},
        {"2024/01-05", {}},
        {"2024/13/05", {}},
        {"2024/01/05 25:00:00", {}},
        {"2024/1/5", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty table, so only its own row is read.
        run(QStringLiteral("DELETE FROM ORDERH"));
        run(QStringLiteral("INSERT INTO ORDERH (OrderPID, OrderDate) VALUES ('A01-1', '") +
            QLatin1String(c.stored) + QStringLiteral("')"));
        DbResult r = mainConnection().execute(QStringLiteral("SELECT OrderDate FROM ORDERH"));
        ASSERT_TRUE(r.next()) << c.stored;
        if (c.read.isValid())
            EXPECT_EQ(r.value(0).toDateTime(), c.read) << c.stored;
        else
            EXPECT_EQ(r.value(0), QVariant(QString::fromLatin1(c.stored))) << c.stored;
    }
}

// Values written out as text straight from the statement read exactly as
// the same values taken as value objects, whatever type each row stores
// (SQLite's may change from row to row within one column).
TEST_P(DataAccessTest, ValuesWrittenOutOnDemandReadAsTheValuesThemselves) {
    // The rows hold a TblNo near the lower 32-bit limit, non-ASCII text, a fraction, a large
    // amount and a NULL in each column.
    const char* rows[] = {
        "1, 'K1', 12.5, '2024/01/05 14:05:09', '2024/01/05 00:00:00'",
        "-2147483647, '熱炒 大碗', 0.1, NULL, '2024/02/29 00:00:00'",
        "NULL, '', -3, '2024/01/05 00:00:00', NULL",
        "42, NULL, NULL, '2024/12/31 23:59:59', '2024/01/05 08:00:00'",
        "7, 'ascii only', 100000000000, NULL, NULL",
    };
    int n = 0;
    for (const char* values : rows)
        run(QStringLiteral("INSERT INTO ORDERH (OrderPID, TblNo, Remark, OrderAmt, OrderDate, OPDate) "
                           "VALUES ('P%1', %2)")
                .arg(n++)
                .arg(QString::fromUtf8(values)));
    QString sql = QStringLiteral("SELECT TblNo, Remark, OrderAmt, OrderDate, OPDate");
    // On SQLite this CASE column holds text in one row and numbers or NULL in the others: TblNo 42
    // gives 'x', 1 and 7 stay numbers, and NULL stays NULL.
    if (GetParam() == DbEngine::SQLite)
        sql += QStringLiteral(", CASE WHEN TblNo > 10 THEN 'x' ELSE TblNo END");
    sql += QStringLiteral(" FROM ORDERH ORDER BY OrderPID");

    // With onDemand, each field is written straight from the result by appendSelectText. Otherwise
    // each field value is formatted by selectValueText.
    auto readAll = [&](bool onDemand) {
        QStringList out;
        DbResult r = mainConnection().execute(sql);
        EXPECT_TRUE(r.ok()) << r.error().description.toStdString();
        // The on-demand mode is set before any row is stepped.
        if (onDemand) r.readValuesOnDemand();
        while (r.next()) {
            QString line;
            for (int i = 0; i < r.fieldCount(); ++i) {
                if (i > 0) line += u'|';
                if (onDemand) {
                    r.appendSelectText(i, line);
                } else {
                    line += selectValueText(r.field(i));
                }
            }
            out << line;
        }
        return out;
    };
    const QStringList asValues = readAll(false);
    ASSERT_EQ(asValues.size(), 5);
    EXPECT_TRUE(asValues[1].contains(QStringLiteral("熱炒 大碗")));
    // Both paths must give the same line for every row.
    EXPECT_EQ(readAll(true), asValues);
}

TEST_P(DataAccessTest, StatementsReportAffectedRowsOrMinusOne) {
    run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('A', '1')"));
    run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('B', '2')"));
    // UPDATE reports the two rows it changed, and a DELETE matching nothing reports 0.
    EXPECT_EQ(mainConnection().execute(QStringLiteral("UPDATE xxPARAM SET ParamValue = 'x'")).affectedRows(),
              2);
    EXPECT_EQ(
        mainConnection().execute(QStringLiteral("DELETE FROM xxPARAM WHERE ParamID = 'none'")).affectedRows(),
        0);
    const DbResult ddl = mainConnection().execute(QStringLiteral("CREATE TABLE Scratch (A INTEGER)"));
    ASSERT_TRUE(ddl.ok()) << ddl.error().description.toStdString();
    EXPECT_FALSE(ddl.hasRows());
    // DDL has no rows and no count, so it reports -1 like a SELECT.
    EXPECT_EQ(ddl.affectedRows(), -1);
}

TEST_P(DataAccessTest, AFailedStatementGivesItsDescription) {
    const DbResult r = mainConnection().execute(QStringLiteral("SELECT NoSuchColumn FROM xxPARAM"));
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error().description.isEmpty());
    // The connection still serves the next statement.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM xxPARAM")), QStringLiteral("0"));
}

TEST_P(DataAccessTest, AnInnerQueryDoesNotCutTheOuterResultShort) {
    for (int i = 1; i <= 5; ++i)
        run(QStringLiteral("INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('T', '%1', 'd%1')").arg(i));
    // Each scalar below runs while outer is still being read, and outer must still yield all five
    // codes.
    DbResult outer = mainConnection().execute(QStringLiteral("SELECT Code FROM xxCODE ORDER BY Code"));
    int rows = 0;
    while (outer.next()) {
        ++rows;
        // QuotStr writes the code as a quoted SQL text literal.
        EXPECT_EQ(scalar(QStringLiteral("SELECT Dscp FROM xxCODE WHERE Code = ") + QuotStr(outer.text(0))),
                  QStringLiteral("d") + outer.text(0));
    }
    EXPECT_EQ(rows, 5);
}

TEST_P(DataAccessTest, RollbackUndoesAndCommitKeeps) {
    ASSERT_TRUE(mainConnection().beginTrans());
    run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('A', '1')"));
    ASSERT_TRUE(mainConnection().rollbackTrans());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM xxPARAM")), QStringLiteral("0"));
    ASSERT_TRUE(mainConnection().beginTrans());
    run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('A', '1')"));
    ASSERT_TRUE(mainConnection().commitTrans());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM xxPARAM")), QStringLiteral("1"));
}

TEST_P(DataAccessTest, LeftRightAndServerDateWorkOnEveryEngine) {
    // ServerDate is the dialect's expression for the server's current time, written straight into
    // the statement.
    run(QStringLiteral("INSERT INTO ORDERI (OrderPID, ItemName, FileDate) VALUES ('A01-1', '支出雜項', ") +
        shop.dialect().ServerDate + QStringLiteral(")"));
    // left and RIGHT, written in either case and with a space before the bracket, must count
    // characters of the multi-byte text, not bytes.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ORDERI WHERE left(ItemName, 2)  = '支出'")),
              QStringLiteral("1"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT RIGHT (ItemName, 2) FROM ORDERI")), QStringLiteral("雜項"));
    DbResult r = mainConnection().execute(QStringLiteral("SELECT FileDate FROM ORDERI"));
    ASSERT_TRUE(r.next());
    // The stored server time must lie within two minutes of the local clock.
    EXPECT_LT(qAbs(r.value(0).toDateTime().secsTo(QDateTime::currentDateTime())), 120);
}

TEST_P(DataAccessTest, CatalogueListsTheShopTables) {
    QStringList names;
    for (const DbCatalogEntry& e : mainConnection().tableCatalogue()) {
        // Only entries of type TABLE are kept, with names upper-cased so the check ignores each
        // engine's letter case.
        if (e.type == u"TABLE") names << e.name.toUpper();
    }
    for (const char* table : {"XXPARAM", "XXNO", "ORDERH", "ORDERI", "PO_H", "PO_I", "ID_USER", "MENUITEM"})
        EXPECT_TRUE(names.contains(QLatin1String(table))) << table;
}

TEST_P(DataAccessTest, TheDemoShopLoadsOnEveryEngine) {
    OpError error;
    // The demo script must run on each engine, and its menu type 4 must read back with the
    // expected name.
    ASSERT_TRUE(runSqlScript(mainConnection(), demoShopScript(), &error)) << error.description.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT TypeName FROM MenuType WHERE TypeNo = 4")),
              QStringLiteral("套餐"));
}

// A failure while the rows are read is a failure of the result, never an
// early end that looks like all the rows.
TEST_P(DataAccessTest, AFailureWhileRowsAreReadFailsTheResult) {
    // Row 3 fails on each engine: SQLite with integer overflow from abs of the smallest 64-bit
    // value, PostgreSQL with division by zero.
    const QString sql =
        GetParam() == DbEngine::SQLite
            ? QStringLiteral(
                  "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 5) "
                  "SELECT CASE WHEN n = 3 THEN abs(-9223372036854775807 - 1) ELSE n END AS v FROM c")
            : QStringLiteral(
                  "SELECT CASE WHEN n = 3 THEN 1 / (n - 3) ELSE n END AS v FROM generate_series(1, 5) AS n");
    DbResult r = mainConnection().execute(sql);
    int rows = 0;
    while (r.next())
        ++rows;
    // Fewer than three rows may be seen, and the result must then report the failure instead of a
    // normal end.
    EXPECT_LT(rows, 3);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error().description.isEmpty());
    // The connection goes on with the next statement.
    EXPECT_EQ(scalar(QStringLiteral("SELECT 7")), QStringLiteral("7"));
}

TEST_P(DataAccessTest, AStatementPastItsTimeIsStopped) {
    // The connection is reopened after the limit is lowered to one second, so the new link works
    // under it.
    processSettings().SqlTimeoutSeconds = 1;
    OpError why;
    ASSERT_TRUE(mainConnection().open(connectionString(), &why)) << why.description.toStdString();
    // Each statement would run far past one second: an unbounded recursive count on SQLite, a
    // 30-second sleep on PostgreSQL.
    const QString endless =
        GetParam() == DbEngine::SQLite
            ? QStringLiteral(
                  "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT count(*) FROM c")
            : QStringLiteral("SELECT pg_sleep(30)");
    // SQLite is stopped by the server's own progress check, PostgreSQL by statement_timeout.
    const QString expected = GetParam() == DbEngine::SQLite ? QStringLiteral("ran longer than 1 seconds")
                                                            : QStringLiteral("statement timeout");
    DbResult r = mainConnection().execute(endless);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error().description.contains(expected)) << r.error().description.toStdString();
    // After the stop, the same connection still runs the next statement.
    EXPECT_EQ(scalar(QStringLiteral("SELECT 7")), QStringLiteral("7"));
}

// Runs each TEST_P above once per engine from allDbEngines, with test names from engineName.
INSTANTIATE_TEST_SUITE_P(Engines, DataAccessTest, allDbEngines(), engineName);

} // namespace
} // namespace tcpsrv::test
