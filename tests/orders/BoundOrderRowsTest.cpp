/*
 * Stores one fixed sample of orders, returns, a pending order and intake records twice per
 * database engine, first with literal statements and then with bound ones, and compares the rows
 * each pass leaves in seven tables. wipe empties the tables and seeds one table row before each
 * pass. storeSample writes everything in one committed transaction, and rowsWritten reads each
 * table back in a fixed order, leaving out columns that differ from run to run. A fixed clock
 * keeps the times the code writes itself equal across both passes.
 */
#include "base/Clock.h"
#include "db/Transaction.h"
#include "orders/ItemReturn.h"
#include "orders/OrderIntakeTable.h"
#include "orders/OrderStore.h"
#include "orders/OrderSubmission.h"
#include "orders/PendingOrderUpload.h"
#include "support/ShopDbTest.h"

#include <QDate>
#include <QDateTime>

namespace tcpsrv::test {
namespace {

using namespace Qt::StringLiterals;

// The order path stores the same rows, with the same stored types, whether
// its statements reach the engine prepared with bound values or as text
// with the literals written in.
class BoundOrderRowsTest : public ShopDbTest {
protected:
    // Clears the fixed clock so that later tests see the real time again.
    void TearDown() override {
        setClockForTesting({});
        ShopDbTest::TearDown();
    }

    // Two requests for one table (the second adds to the open order), a
    // request for another table, two partial returns, a pending order and
    // the intake records, in one transaction.
    void storeSample() {
        DbConnection& db = mainConnection();
        Transaction transaction(db);
        ASSERT_TRUE(transaction.began()) << transaction.error().description.toStdString();
        // A fixed date and store id give both passes the same keys.
        OrderStore store(db, QDate(2024, 1, 5), u"S01"_s);
        // Fields are tab separated and records semicolon separated; the sample carries a quote,
        // padded numbers such as " 58 ", an empty record and a non-numeric amount, so both
        // statement forms must convert the same awkward input.
        const QStringList requests = {
            u"3\t5\tA05\t4\t371.5\tU1\tP1;"
            u"A05\t2\t牛肉麵\tA\t120\t2\t240\t1\t大碗\tK1\tP1\t\tO'Neil 不要蔥 \tB001\tK1;"
            u";"
            u"A05\t2\t^加麵\tA\t15.5\t1\t15.5\t1\t\tK1\tP1\t\t\tB002\tK1;"
            u"A05\t7\t紅茶\tD\t 58 \t2\t116\t\t\tK2\tP1\tF\t\t\tK2"_s,
            u"3\t5\tA05\t0\t0.1\tU2\tP2;A05\t7\t贈品\tD\t0\t1\t0\t\t\tK2\tP2\t\t\t\tK2"_s,
            u"0\t0\t外帶\t\tabc\tU1\tP1;外帶\t1\t便當\tA\t99.99\t3\t299.97\t\t\tK1\tP1\t\t\tC1\tK1"_s,
        };
        QList<qint64> firstItems;
        for (const QString& data : requests) {
            const Expected<OrderSubmission> submission = parseOrderSubmission(data);
            ASSERT_TRUE(submission) << submission.error().description.toStdString();
            const Expected<StoredOrder> stored = store.store(*submission);
            ASSERT_TRUE(stored) << stored.error().description.toStdString();
            // Keeps the first item identity of each request; the returns below use index 0 (first
            // table request) and 2 (the take-out request).
            firstItems << stored->items.first;
            // Intake ids are numbered by request count, intake-1 to intake-3, so they match
            // between the two passes.
            ASSERT_TRUE(recordOrderIntake(db, u"intake-%1"_s.arg(firstItems.size()), u"srv"_s, u"ORDERB"_s,
                                          stored->orderPID));
        }
        const QDateTime now = currentDateTime();
        // One return of quantity 1 with a reason and one of 0.5 with an empty reason.
        for (const QString& returned :
             {u"%1\t1\tU3\t退一碗"_s.arg(firstItems[0]), u"%1\t0.5\tU3\t"_s.arg(firstItems[2])}) {
            ItemReturn itemReturn(db);
            const Expected<std::optional<ReturnedLine>> line = itemReturn.run(returned, now);
            ASSERT_TRUE(line) << line.error().description.toStdString();
            ASSERT_TRUE(line->has_value());
        }
        QString failure;
        PendingOrderUpload upload(db, QDate(2024, 1, 5), u"P1"_s);
        const Expected<int> pending = upload.run(
            u"01\t2024/01/06\tA7;1\t主餐\t牛肉麵\t2\t大碗\t120\tK1\tA\tB001;2\t飲料\t紅茶\t1.5\t\t 58 \tK2\tD\t"_s,
            failure);
        ASSERT_TRUE(pending) << pending.error().description.toStdString() << failure.toStdString();
        // The pending upload carries two item lines, and run reports that count.
        EXPECT_EQ(*pending, 2);
        ASSERT_TRUE(transaction.commit());
    }

    QMap<QString, QStringList> rowsWritten() {
        QMap<QString, QStringList> rows;
        // Identities and the times the database's own clock writes differ
        // from run to run (PostgreSQL's numbering routine dates its rows itself).
        const QStringList leftOut = {u"RNo"_s, u"FileDate"_s, u"StoredTime"_s};
        // xxNO also leaves out UpdDate, on top of the identity and clock columns left out
        // everywhere.
        for (const QString& table : kTables)
            rows.insert(table,
                        storedRows(mainConnection(), table, orderOf(table),
                                   table == u"xxNO"_s ? leftOut + QStringList{u"UpdDate"_s} : leftOut));
        return rows;
    }

    // Tables without an RNo column are sorted by their own keys, so the row lists compare in a
    // stable order.
    static QString orderOf(const QString& table) {
        if (table == u"ORDERINTAKE"_s) return u"IntakeId"_s;
        if (table == u"xxNO"_s) return u"NoCode, NoBy"_s;
        return u"RNo"_s;
    }

    void wipe() {
        for (const QString& table : kTables)
            run(u"DELETE FROM "_s + table);
        // Reseeds table A05 in area 3 with a sequence count of 2, so each pass numbers its orders
        // from the same point.
        run(u"INSERT INTO TBLINFO (AreaNo, TblNo, TblName, SeqCount) VALUES (3, 5, 'A05', 2)"_s);
    }

    const QStringList kTables = {u"ORDERH"_s, u"ORDERI"_s,  u"PO_H"_s,       u"PO_I"_s,
                                 u"xxNO"_s,   u"TBLINFO"_s, u"ORDERINTAKE"_s};
};

TEST_P(BoundOrderRowsTest, EveryRowIsStoredAsTheLiteralStatementsStoredIt) {
    setClockForTesting([] { return QDateTime(QDate(2024, 1, 5), QTime(12, 30, 5)); });
    ASSERT_TRUE(ensureOrderIntakeTable(mainConnection()));
    wipe();
    // The literal pass runs first, and its rows are the reference for the bound pass.
    mainConnection().setLiteralStatements(true);
    storeSample();
    // A failed ASSERT inside storeSample only leaves that helper, so the test has to stop here on
    // its own.
    if (HasFatalFailure()) return;
    const QMap<QString, QStringList> literal = rowsWritten();
    wipe();
    mainConnection().setLiteralStatements(false);
    // The counter is read before the bound pass; a rise afterwards shows that statements really
    // were prepared.
    const quint64 prepared = mainConnection().statementsPrepared();
    storeSample();
    if (HasFatalFailure()) return;
    EXPECT_GT(mainConnection().statementsPrepared(), prepared);
    const QMap<QString, QStringList> bound = rowsWritten();
    for (const QString& table : kTables) {
        SCOPED_TRACE(table.toStdString());
        // Checking for rows keeps two empty tables from passing as equal.
        EXPECT_FALSE(literal[table].isEmpty());
        EXPECT_EQ(bound[table], literal[table]);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, BoundOrderRowsTest, allDbEngines(), engineName);

} // namespace
} // namespace tcpsrv::test
