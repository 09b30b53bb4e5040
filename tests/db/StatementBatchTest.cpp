#include "db/DbConnection.h"
#include "db/SqlArgs.h"
#include "db/Transaction.h"
#include "support/ShopDbTest.h"

#include <QDate>
#include <QDateTime>

namespace tcpsrv::test {
namespace {

using namespace Qt::StringLiterals;

using StatementBatchTest = ShopDbTest;

const QString kItemInsert =
    u"INSERT INTO ORDERI ( OrderPID, OrderDate, OrderTime, TypeNo, ListNo, ItemName, Price, Qty, Amt, "
    u"Remark, KPMark, UpdDate, FileDate ) VALUES ( ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, %1 )"_s;

// Rows of every kind and edge (a real number into a whole-number column,
// blanks, quotes, no date, Big5 text). The ODBC driver refuses the real
// there, as a statement or in a batch: it gets a whole number.
QList<SqlArgs> itemRows(const QString& pid, DbEngine engine) {
    const QString typeNo = engine == DbEngine::PostgreSQLOdbc ? u"2"_s : u"2.5"_s;
    return {
        {sqlText(pid), sqlDate(QDate(2024, 1, 5)), sqlText(u"12:30:05"_s), sqlNumber(u"3"_s), sqlNumber(1),
         sqlText(u" 牛肉麵 "_s), sqlNumber(u"120.5"_s), sqlNumber(u"2"_s), sqlNumber(241.0),
         sqlText(u"O'Neil"_s), sqlText(QString()), sqlNull()},
        {sqlText(pid), sqlDate(QString()), sqlText(QVariant()), sqlNumber(typeNo), sqlNumber(u"x"_s),
         sqlText(u"12"_s), sqlNumber(u"0.1"_s), sqlNumber(u"-1"_s), sqlNumber(u"1e3"_s), sqlText(u""_s),
         sqlText(u"Y"_s), sqlDate(QDateTime(QDate(2024, 1, 5), QTime(23, 59, 59)))},
    };
}

// A result's columns and rows: each value with its type.
QStringList readBack(DbResult r) {
    QStringList out;
    if (!r.ok()) return {u"failed: "_s + r.error().description};
    QString head;
    for (int c = 0; c < r.fieldCount(); ++c)
        head += u"%1:%2 "_s.arg(r.fieldName(c)).arg(r.fieldType(c));
    out << head;
    while (r.next()) {
        QString row;
        for (int c = 0; c < r.fieldCount(); ++c) {
            const QVariant v = r.value(c);
            row += u"%1%2=%3 "_s.arg(QString::fromLatin1(v.metaType().name()),
                                     v.isNull() ? u"(null)"_s : u""_s, v.toString());
        }
        out << row;
    }
    if (!r.ok()) out << u"failed: "_s + r.error().description;
    return out;
}

// A batch stores the rows, of the stored types, that its statements run
// one by one store, and reads back the same columns, types and values.
TEST_P(StatementBatchTest, ABatchStoresAndReadsWhatItsStatementsDoOneByOne) {
    DbConnection& db = mainConnection();
    const QString insert = kItemInsert.arg(shop.dialect().ServerDate);
    for (const SqlArgs& args : itemRows(u"ONE-1"_s, GetParam())) {
        const DbResult r = db.executeBound(insert, args);
        ASSERT_TRUE(r.ok()) << r.error().description.toStdString();
    }
    QList<BoundStatement> batch;
    for (const SqlArgs& args : itemRows(u"ONE-1"_s, GetParam()))
        batch.append({insert, args});
    for (const DbResult& r : db.executeBatch(batch)) {
        ASSERT_TRUE(r.ok()) << r.error().description.toStdString();
        EXPECT_EQ(r.affectedRows(), 1);
    }
    const QStringList stored = storedRows(db, u"ORDERI"_s, u"RNo"_s, {u"RNo"_s, u"FileDate"_s});
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored.mid(2), stored.mid(0, 2));

    const QString select = u"SELECT OrderPID, OrderDate, OrderTime, TypeNo, ItemName, Price, "
                           u"Qty, Amt, Remark, UpdDate FROM ORDERI WHERE OrderPID = ? ORDER BY RNo"_s;
    const QString all = u"SELECT * FROM ORDERI WHERE OrderPID = ? AND RNo < 0"_s;
    const QStringList one = readBack(db.executeBound(select, {sqlText(u"ONE-1"_s)}));
    const QStringList none = readBack(db.executeBound(all, {sqlText(u"ONE-1"_s)}));
    // The last statement before the batch streams its rows (Qt's driver
    // reads them one at a time, and leaves the session so).
    EXPECT_EQ(readBack(db.execute(u"SELECT OrderPID FROM ORDERI"_s)).size(), 5);
    const QList<DbResult> read = db.executeBatch(
        {{select, {sqlText(u"ONE-1"_s)}}, {all, {sqlText(u"ONE-1"_s)}}, {select, {sqlText(u"x"_s)}}});
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(one.size(), 5);
    EXPECT_EQ(readBack(read[0]), one);
    EXPECT_EQ(readBack(read[1]), none);
    EXPECT_EQ(readBack(read[2]), QStringList{one.first()});
}

// A failed statement stops its batch; in a transaction a savepoint takes
// back what the batch did, and the next batch on the link runs.
TEST_P(StatementBatchTest, AFailedStatementStopsItsBatchAndASavepointTakesItBack) {
    DbConnection& db = mainConnection();
    const QString insert = u"INSERT INTO xxPARAM (ParamID, ParamValue) VALUES (?, ?)"_s;
    Transaction transaction(db);
    ASSERT_TRUE(transaction.began());
    ASSERT_TRUE(db.execute(u"SAVEPOINT batch_1"_s).ok());
    const QList<DbResult> first = db.executeBatch({
        {insert, {sqlText(u"A"_s), sqlText(u"1"_s)}},
        {insert, {sqlText(u"A"_s), sqlText(u"2"_s)}}, // the same key again
        {insert, {sqlText(u"B"_s), sqlText(u"3"_s)}},
    });
    ASSERT_EQ(first.size(), 3);
    EXPECT_TRUE(first[0].ok());
    EXPECT_FALSE(first[1].ok());
    EXPECT_FALSE(first[1].error().description.isEmpty());
    EXPECT_FALSE(first[2].ok());
    EXPECT_TRUE(first[2].error().description.contains(u"not run"_s))
        << first[2].error().description.toStdString();
    ASSERT_TRUE(db.execute(u"ROLLBACK TO SAVEPOINT batch_1"_s).ok());
    const QList<DbResult> second = db.executeBatch({
        {insert, {sqlText(u"C"_s), sqlText(u"4"_s)}},
        {u"SELECT ParamID FROM xxPARAM ORDER BY ParamID"_s, {}},
    });
    ASSERT_EQ(second.size(), 2);
    ASSERT_TRUE(second[0].ok()) << second[0].error().description.toStdString();
    EXPECT_EQ(readBack(second[1]).mid(1), QStringList{u"QString=C "_s});
    ASSERT_TRUE(transaction.commit().has_value());
    EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM xxPARAM"_s), u"1"_s);
}

// On PostgreSQL a batch is one round trip once its statements are
// prepared on the link, which happens once, and again on a new link.
TEST_P(StatementBatchTest, ABatchIsOneRoundTripOnceItsStatementsArePrepared) {
    DbConnection& db = mainConnection();
    const QString insert = u"INSERT INTO xxPARAM (ParamID, ParamValue) VALUES (?, ?)"_s;
    const auto batchOf = [&](int from) {
        QList<BoundStatement> batch;
        for (int i = from; i < from + 16; ++i)
            batch.append({insert, {sqlText(QString::number(i)), sqlText(u"v"_s)}});
        batch.append({u"SELECT COUNT(*) FROM xxPARAM WHERE ParamValue = ?"_s, {sqlText(u"v"_s)}});
        return batch;
    };
    const bool postgres = GetParam() == DbEngine::PostgreSQL;
    for (const int round : {0, 1}) {
        const quint64 trips = db.roundTrips(), prepared = db.statementsPrepared(), run = db.statementsRun();
        QList<DbResult> results = db.executeBatch(batchOf(100 + 100 * round));
        ASSERT_TRUE(results.last().next());
        EXPECT_EQ(results.last().value(0).toInt(), 16 * (round + 1));
        EXPECT_EQ(db.statementsRun() - run, 17u);
        if (!postgres) continue;
        EXPECT_EQ(db.roundTrips() - trips, round == 0 ? 2u : 1u);
        EXPECT_EQ(db.statementsPrepared() - prepared, round == 0 ? 2u : 0u);
    }
    if (!postgres) return;
    // A new link prepares them again.
    OpError why;
    ASSERT_TRUE(db.open(connectionString(), &why)) << why.description.toStdString();
    const quint64 prepared = db.statementsPrepared();
    QList<DbResult> results = db.executeBatch(batchOf(300));
    ASSERT_TRUE(results.last().next());
    EXPECT_EQ(results.last().value(0).toInt(), 48);
    EXPECT_EQ(db.statementsPrepared() - prepared, 2u);
}

INSTANTIATE_TEST_SUITE_P(Engines, StatementBatchTest, allDbEngines(), engineName);

} // namespace
} // namespace tcpsrv::test
