/*
 * Tests the SqlArgs helpers and DbConnection::executeBound on every database engine. The two plain
 * tests check, for each argument kind, the SQL literal written and the QVariant bound, and check
 * that renderStatement replaces only the marks outside quoted text. The parameterised tests, built
 * on ShopDbTest, compare bound execution with literal execution of the same rows. They count
 * statementsPrepared to observe the statement cache: its reuse, its bypass while a result is still
 * open, its size limit and its reset on reopen. They also check that failures and timeouts match
 * those of statements run as text.
 */
#include "base/ProcessSettings.h"
#include "db/DbConnection.h"
#include "db/SqlArgs.h"
#include "db/SqlLiterals.h"
#include "support/ShopDbTest.h"

#include <QDate>
#include <QDateTime>

namespace tcpsrv::test {
namespace {

using namespace Qt::StringLiterals;

// Each kind binds the value its literal stands for, of the type the engine
// reads the literal as.
TEST(SqlArgs, EachKindBindsWhatItsLiteralSays) {
    // The cases cover several edges: blank text and a null variant become an empty string, and
    // numbers are trimmed and bound as integer or double by whether they hold a fraction.
    // Unparsable or empty number text becomes 0, and an empty date becomes NULL.
    const struct {
        SqlArg arg;
        QString literal;
        QMetaType::Type boundType; // UnknownType: bound as NULL
        QVariant bound;
    } cases[] = {
        {sqlText(QStringLiteral(" O'Neil ")), QStringLiteral("'O''Neil'"), QMetaType::QString,
         QStringLiteral("O'Neil")},
        {sqlText(QString()), QStringLiteral("''"), QMetaType::QString, QStringLiteral("")},
        {sqlText(QVariant()), QStringLiteral("''"), QMetaType::QString, QStringLiteral("")},
        {sqlText(2.5), QStringLiteral("'2.5'"), QMetaType::QString, QStringLiteral("2.5")},
        {sqlNumber(QStringLiteral("12.5")), QStringLiteral("12.5"), QMetaType::Double, 12.5},
        {sqlNumber(QStringLiteral("12")), QStringLiteral("12"), QMetaType::LongLong, qint64(12)},
        {sqlNumber(QStringLiteral(" 7 ")), QStringLiteral("7"), QMetaType::LongLong, qint64(7)},
        {sqlNumber(3.0), QStringLiteral("3"), QMetaType::LongLong, qint64(3)},
        {sqlNumber(QString()), QStringLiteral("0"), QMetaType::LongLong, qint64(0)},
        {sqlNumber(QStringLiteral("abc")), QStringLiteral("0"), QMetaType::LongLong, qint64(0)},
        {sqlNumber(qint64(1) << 40), QStringLiteral("1099511627776"), QMetaType::LongLong, qint64(1) << 40},
        {sqlDate(QDate(2024, 1, 5)), QStringLiteral("'2024/01/05 00:00:00'"), QMetaType::QString,
         QStringLiteral("2024/01/05 00:00:00")},
        {sqlDate(QStringLiteral("2024/01/05 12:30:05")), QStringLiteral("'2024/01/05 12:30:05'"),
         QMetaType::QString, QStringLiteral("2024/01/05 12:30:05")},
        {sqlDate(QString()), QStringLiteral("NULL"), QMetaType::UnknownType, QVariant()},
        {sqlNull(), QStringLiteral("NULL"), QMetaType::UnknownType, QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal.toStdString());
        // literalOf is given the quote character to use; for example, " O'Neil " is trimmed and
        // written as 'O''Neil', with the inner quote doubled.
        EXPECT_EQ(literalOf(c.arg, QStringLiteral("'")), c.literal);
        const QVariant bound = boundValue(c.arg);
        // NULL-bound kinds are checked only for isNull; their type is not compared.
        if (c.boundType == QMetaType::UnknownType) {
            EXPECT_TRUE(bound.isNull());
            continue;
        }
        EXPECT_FALSE(bound.isNull());
        EXPECT_EQ(bound.typeId(), c.boundType);
        EXPECT_EQ(bound, c.bound);
        // Text must bind as a non-null QString even when empty, matching its '' literal rather
        // than NULL.
        if (c.boundType == QMetaType::QString) EXPECT_FALSE(bound.toString().isNull());
    }
}

// The '?' and "a?" inside quotes stay as they are, and the three outer marks take their literals
// in order. The number 1.50 is written as 1.5, and the date is wrapped in the given function name
// with its format mask.
TEST(SqlArgs, TheStatementForTheLogHasEachMarkOutsideQuotesReplaced) {
    EXPECT_EQ(renderStatement(QStringLiteral("SELECT '?' , \"a?\" FROM T WHERE A = ? AND B = ? AND C = ?"),
                              {sqlText(QStringLiteral("x'y")), sqlNumber(QStringLiteral("1.50")),
                               sqlDate(QDate(2024, 2, 1))},
                              QStringLiteral("TO_DATE")),
              QStringLiteral("SELECT '?' , \"a?\" FROM T WHERE A = 'x''y' AND B = 1.5 AND C = "
                             "TO_DATE('2024/02/01 00:00:00','YYYY/MM/DD HH24:MI:SS')"));
}

using BoundStatementTest = ShopDbTest;

// FileDate takes the dialect's ServerDate expression through %1 instead of a mark, so each row
// binds twelve values.
const QString kItemInsert = QStringLiteral(
    "INSERT INTO ORDERI ( OrderPID, OrderDate, OrderTime, TypeNo, ListNo, ItemName, Price, Qty, Amt, "
    "Remark, KPMark, UpdDate, FileDate ) VALUES ( ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, %1 )");

// Values of every kind and edge: a bound statement stores the same row, of
// the same stored types, as the statement with the literals written in.
TEST_P(BoundStatementTest, ABoundRowIsStoredAsItsLiteralWas) {
    // The first row holds ordinary values and a quote inside text. The second holds the empty,
    // null and unparsable input of each kind, plus a full date and time.
    const QList<SqlArgs> rows = {
        {sqlText(QStringLiteral("A01-1")), sqlDate(QDate(2024, 1, 5)), sqlText(QStringLiteral("12:30:05")),
         sqlNumber(QStringLiteral("3")), sqlNumber(1), sqlText(QStringLiteral(" 牛肉麵 ")),
         sqlNumber(QStringLiteral("120.5")), sqlNumber(QStringLiteral("2")), sqlNumber(241.0),
         sqlText(QStringLiteral("O'Neil")), sqlText(QString()), sqlNull()},
        {sqlText(QStringLiteral("A01-2")), sqlDate(QString()), sqlText(QVariant()), sqlNumber(QString()),
         sqlNumber(QStringLiteral("x")), sqlText(QStringLiteral("12")), sqlNumber(QStringLiteral("0.1")),
         sqlNumber(QStringLiteral("-1")), sqlNumber(QStringLiteral("1e3")), sqlText(QStringLiteral("")),
         sqlText(QStringLiteral("Y")), sqlDate(QDateTime(QDate(2024, 1, 5), QTime(23, 59, 59)))},
    };
    const QString sql = kItemInsert.arg(shop.dialect().ServerDate);
    DbConnection& db = mainConnection();
    // Both rows go in once as literal text and once bound, giving four rows whose last two must
    // equal the first two.
    for (const bool literal : {true, false}) {
        db.setLiteralStatements(literal);
        for (const SqlArgs& args : rows) {
            const DbResult r = db.executeBound(sql, args);
            ASSERT_TRUE(r.ok()) << r.error().description.toStdString();
            EXPECT_EQ(r.affectedRows(), 1);
        }
    }
    // The rows are read in RNo order, with RNo and FileDate set aside because they differ between
    // the two passes.
    const QStringList stored = storedRows(db, QStringLiteral("ORDERI"), QStringLiteral("RNo"),
                                          {QStringLiteral("RNo"), QStringLiteral("FileDate")});
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored.mid(2), stored.mid(0, 2));
    // The stored text of the first row shows the quote doubled, as it is in a literal.
    EXPECT_TRUE(stored[0].contains(QStringLiteral("O''Neil"))) << stored[0].toStdString();
}

// Counts prepares through statementsPrepared. A cached statement still held by an open result must
// not serve a nested call, and must serve again once that result ends or is dropped.
TEST_P(BoundStatementTest, AStatementIsPreparedOnceAndItsRowsReadWhileItRunsAgain) {
    DbConnection& db = mainConnection();
    for (int i = 1; i <= 4; ++i) {
        const DbResult r =
            db.executeBound(QStringLiteral("INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('T', ?, ?)"),
                            {sqlText(QString::number(i)), sqlText(QStringLiteral("d%1").arg(i))});
        ASSERT_TRUE(r.ok()) << r.error().description.toStdString();
    }
    const QString lookup =
        QStringLiteral("SELECT Dscp FROM xxCODE WHERE CodeType = 'T' AND Code >= ? ORDER BY Code");
    const quint64 prepared = db.statementsPrepared();
    // outer keeps the cached lookup statement busy while it steps through codes 1 to 4.
    DbResult outer = db.executeBound(lookup, {sqlText(QStringLiteral("1"))});
    QStringList seen;
    while (outer.next()) {
        seen << outer.text(0);
        // The same text again while the outer rows are still being read.
        DbResult inner = db.executeBound(lookup, {sqlText(QString::number(seen.size() + 1))});
        QStringList rest;
        while (inner.next())
            rest << inner.text(0);
        ASSERT_TRUE(inner.ok()) << inner.error().description.toStdString();
        EXPECT_EQ(rest.size(), 4 - seen.size());
    }
    ASSERT_TRUE(outer.ok()) << outer.error().description.toStdString();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("d1"), QStringLiteral("d2"), QStringLiteral("d3"),
                                 QStringLiteral("d4")}));
    // Once the outer result is done, the kept statement serves again.
    const quint64 afterNesting = db.statementsPrepared();
    // The nested calls had to prepare their own statements because the kept one was busy.
    EXPECT_GT(afterNesting, prepared);
    DbResult again = db.executeBound(lookup, {sqlText(QStringLiteral("4"))});
    ASSERT_TRUE(again.next());
    EXPECT_EQ(again.text(0), QStringLiteral("d4"));
    EXPECT_FALSE(again.next());
    // No new prepare: the kept statement was taken again.
    EXPECT_EQ(db.statementsPrepared(), afterNesting);
    // A result dropped half read leaves the kept statement free too.
    {
        // This result goes out of scope after one row, still holding unread rows.
        DbResult dropped = db.executeBound(lookup, {sqlText(QStringLiteral("1"))});
        ASSERT_TRUE(dropped.next());
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM xxCODE")), QStringLiteral("4"));
    ASSERT_TRUE(db.beginTrans());
    EXPECT_TRUE(
        db.executeBound(QStringLiteral("DELETE FROM xxCODE WHERE Code = ?"), {sqlText(QStringLiteral("4"))})
            .ok());
    ASSERT_TRUE(db.commitTrans());
    EXPECT_EQ(db.executeBound(lookup, {sqlText(QStringLiteral("1"))}).ok(), true);
    // The single new prepare is the one allowed for the DELETE text. The lookup must come from the
    // cache even after a dropped half-read result and a commit.
    EXPECT_EQ(db.statementsPrepared(), afterNesting + 1);
}

// Another program adds a column to a table while the server runs (an
// update of the shop's other software): a statement taking its columns
// from the table with "*" gives the new ones at its next use, inside a
// transaction or not. SQLite keeps such a statement while no table changes;
// PostgreSQL gets it as text with its values in place; through ODBC it is
// prepared for each use.
TEST_P(BoundStatementTest, AStatementOfAllColumnsFollowsAColumnAddedMeanwhile) {
    DbConnection& db = mainConnection();
    ASSERT_TRUE(
        db.executeBound(QStringLiteral("INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('T', ?, 'd')"),
                        {sqlText(QStringLiteral("1"))})
            .ok());
    const QString all = QStringLiteral("SELECT * FROM xxCODE WHERE Code = ?");
    const QString counted = QStringLiteral("SELECT COUNT(*) FROM xxCODE WHERE Code = ?");
    const auto columns = [&](const QString& sql) {
        DbResult r = db.executeBound(sql, {sqlText(QStringLiteral("1"))});
        EXPECT_TRUE(r.next()) << r.error().description.toStdString();
        return r.fieldCount();
    };
    // On SQLite, two uses of the SELECT * statement cost one prepare the first time and none later
    // while the table is unchanged. Through ODBC they cost two, and on PostgreSQL without ODBC
    // none.
    const bool kept = GetParam() == DbEngine::SQLite;
    const unsigned perUse = GetParam() == DbEngine::PostgreSQLOdbc ? 1 : 0;
    // Two uses, in a transaction or not: the columns and the statements prepared.
    const auto twice = [&](bool inTransaction, int* fields) {
        const quint64 before = db.statementsPrepared();
        if (inTransaction) EXPECT_TRUE(db.beginTrans());
        *fields = columns(all);
        EXPECT_EQ(columns(all), *fields);
        if (inTransaction) EXPECT_TRUE(db.commitTrans());
        return db.statementsPrepared() - before;
    };
    int before = 0;
    int fields = 0;
    // On SQLite the first pair prepares and caches the statement, so the pair inside a transaction
    // prepares nothing.
    EXPECT_EQ(twice(false, &before), kept ? 1u : 2 * perUse);
    EXPECT_EQ(twice(true, &fields), kept ? 0u : 2 * perUse);
    EXPECT_EQ(fields, before);

    int added = 0;
    // Each of the four rounds adds one more column, Extra1 to Extra4, so the expected column count
    // is before plus added.
    for (const bool byAnotherProgram : {true, false}) {
        for (const bool inTransaction : {true, false}) {
            SCOPED_TRACE(byAnotherProgram ? "another program's change" : "this connection's change");
            SCOPED_TRACE(inTransaction ? "in a transaction" : "alone");
            const QString alter = QStringLiteral("ALTER TABLE xxCODE ADD Extra%1 INTEGER").arg(++added);
            // Here a second connection alters the table, so this connection learns nothing of it
            // directly. The text query first confirms the new column is visible.
            if (byAnotherProgram) {
                DbConnection other;
                OpError error;
                ASSERT_TRUE(other.open(connectionString(), &error)) << error.description.toStdString();
                ASSERT_TRUE(other.execute(alter).ok());
                DbResult asText = db.execute(QStringLiteral("SELECT * FROM xxCODE WHERE Code = '1'"));
                ASSERT_TRUE(asText.next()) << asText.error().description.toStdString();
                EXPECT_EQ(asText.fieldCount(), before + added);
            } else {
                ASSERT_TRUE(db.execute(alter).ok());
            }
            // On SQLite each change costs exactly one prepare for the two uses: the stale
            // statement is replaced once and then kept.
            EXPECT_EQ(twice(inTransaction, &fields), kept ? 1u : 2 * perUse);
            EXPECT_EQ(fields, before + added);
        }
    }
    // Two uses of a statement with a fixed column list may prepare at most once between them on
    // any engine.
    const quint64 prepared = db.statementsPrepared();
    EXPECT_EQ(columns(counted), 1);
    EXPECT_EQ(columns(counted), 1);
    EXPECT_LE(db.statementsPrepared(), prepared + 1); // kept everywhere
}

// Fills the cache past kCachedStatements with distinct texts. It then checks that the least
// recently used entries are dropped first and that reopening the link empties the cache.
TEST_P(BoundStatementTest, TheCacheKeepsTheMostRecentlyUsedAndIsDroppedWithTheLink) {
    DbConnection& db = mainConnection();
    const auto select = [&](int n) {
        // Each n gives its own text, SELECT ? + n, with n bound, so the answer is 2n and every
        // call adds a cache entry.
        DbResult r = db.executeBound(QStringLiteral("SELECT ? + %1").arg(n), {sqlNumber(n)});
        EXPECT_TRUE(r.next()) << r.error().description.toStdString();
        return r.value(0).toInt();
    };
    const int kept = DbConnection::kCachedStatements;
    // kept + 10 texts go in. The first ten, n = 0 to 9, are pushed out, and the last kept entries
    // remain.
    for (int n = 0; n < kept + 10; ++n)
        EXPECT_EQ(select(n), 2 * n);
    EXPECT_EQ(db.cachedStatements(), kept);
    quint64 prepared = db.statementsPrepared();
    // n = kept + 9 is the newest entry, so it needs no prepare.
    EXPECT_EQ(select(kept + 9), 2 * (kept + 9)); // still kept
    EXPECT_EQ(db.statementsPrepared(), prepared);
    // n = 0 was among the first pushed out, so it costs one prepare.
    EXPECT_EQ(select(0), 0); // pushed out long ago
    EXPECT_EQ(db.statementsPrepared(), prepared + 1);
    OpError error;
    // Reopening the same connection drops every cached statement, so even the newest text prepares
    // again.
    ASSERT_TRUE(db.open(connectionString(), &error)) << error.description.toStdString();
    EXPECT_EQ(db.cachedStatements(), 0);
    prepared = db.statementsPrepared();
    EXPECT_EQ(select(kept + 9), 2 * (kept + 9));
    EXPECT_EQ(db.statementsPrepared(), prepared + 1);
}

// A bound statement reports an unknown column and a repeated key as failures with a description,
// like a text statement. A lowered SQL timeout also stops a bound statement.
TEST_P(BoundStatementTest, FailuresAndTimeLimitsAreThoseOfAStatementAsText) {
    DbConnection& db = mainConnection();
    const DbResult unknown = db.executeBound(
        QStringLiteral("SELECT NoSuchColumn FROM xxPARAM WHERE ParamID = ?"), {sqlText(u"A"_s)});
    EXPECT_FALSE(unknown.ok());
    EXPECT_FALSE(unknown.error().description.isEmpty());
    const DbResult clash =
        db.executeBound(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES (?, ?)"),
                        {sqlText(u"A"_s), sqlText(u"1"_s)});
    ASSERT_TRUE(clash.ok()) << clash.error().description.toStdString();
    // Inserting ParamID A a second time must fail and leave the stored row holding 1.
    const DbResult again =
        db.executeBound(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES (?, ?)"),
                        {sqlText(u"A"_s), sqlText(u"2"_s)});
    EXPECT_FALSE(again.ok());
    EXPECT_EQ(scalar(QStringLiteral("SELECT ParamValue FROM xxPARAM")), QStringLiteral("1"));

    // The connection is reopened after the limit is lowered to one second, so the new link works
    // under it.
    processSettings().SqlTimeoutSeconds = 1;
    OpError why;
    ASSERT_TRUE(db.open(connectionString(), &why)) << why.description.toStdString();
    // SQLite runs an unbounded recursive count from the bound start. PostgreSQL sleeps for the
    // bound number of seconds, 30 here, far past the limit.
    const QString endless =
        GetParam() == DbEngine::SQLite
            ? QStringLiteral(
                  "WITH RECURSIVE c(n) AS (SELECT ? UNION ALL SELECT n + 1 FROM c) SELECT count(*) FROM c")
            : QStringLiteral("SELECT pg_sleep(?)");
    const QString expected = GetParam() == DbEngine::SQLite ? QStringLiteral("ran longer than 1 seconds")
                                                            : QStringLiteral("statement timeout");
    DbResult r = db.executeBound(endless, {sqlNumber(30)});
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error().description.contains(expected)) << r.error().description.toStdString();
    // After the stop, the same connection still runs the next statement.
    EXPECT_EQ(scalar(QStringLiteral("SELECT 7")), QStringLiteral("7"));
}

// Runs each TEST_P above once per engine from allDbEngines, with test names from engineName.
INSTANTIATE_TEST_SUITE_P(Engines, BoundStatementTest, allDbEngines(), engineName);

} // namespace
} // namespace tcpsrv::test
