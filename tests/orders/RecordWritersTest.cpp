/*
 * Tests the record writers for order headers, order items, pending order headers and pending order
 * items, and buildInsertSql, which builds the literal text of an INSERT. Each ADD_ function writes
 * its record through the given connection and sets the record's RNo to the new row's identity. On
 * a rejected insert it returns an error labelled with its own name and leaves RNo as it was. The
 * tests run on every engine from allDbEngines and read rows back to check how each column kind is
 * stored.
 */
#include "db/ShopDatabase.h"
#include "db/Transaction.h"
#include "orders/RecordWriter.h"
#include "orders/fdORDERH.h"
#include "orders/fdORDERI.h"
#include "orders/fdPO_H.h"
#include "orders/fdPO_I.h"
#include "support/ShopDbTest.h"

#include <QDate>

namespace tcpsrv::test {
namespace {

TEST(RecordWriter, InsertTextConvertsEachFieldByItsColumnKind) {
    // Inputs cover every kind: an empty Date, Text padded and holding a quote, an empty Number, a
    // plain Number, a QDate and a Null-kind column that still holds a value.
    const QString sql = buildInsertSql(QStringLiteral("orderh"),
                                       {{"OPDate", ColumnKind::Date, QString()},
                                        {"Remark", ColumnKind::Text, QStringLiteral(" O'Neil ")},
                                        {"AreaNo", ColumnKind::Number, QString()},
                                        {"OrderAmt", ColumnKind::Number, QStringLiteral("12.5")},
                                        {"OrderDate", ColumnKind::Date, QDate(2024, 1, 5)},
                                        {"UpdDate", ColumnKind::Null, QStringLiteral("2024/01/05")}},
                                       QStringLiteral("getDate()"), QStringLiteral("'"));
    // An empty Date becomes NULL, text is trimmed with its quote doubled, an empty Number becomes
    // 0, a QDate is written with midnight time, a Null column is always NULL, and FileDate takes
    // the expression given as the fourth argument.
    EXPECT_EQ(
        sql, QStringLiteral(
                 "INSERT INTO ORDERH (  OPDate,  Remark,  AreaNo,  OrderAmt,  OrderDate,  UpdDate,  FileDate "
                 " ) VALUES ( NULL, 'O''Neil', 0, 12.5, '2024/01/05 00:00:00', NULL, getDate()) "));
}

using RecordWritersTest = ShopDbTest;

// TblNo is left empty and Remark holds a quote, so the stored row shows how empty numbers and
// quotes are converted.
fdORDERH sampleHeader() {
    fdORDERH h;
    h.OrderPID = QStringLiteral("A01-1");
    h.OrderDate = QDate(2024, 1, 5);
    h.AreaNo = QStringLiteral("3");
    h.TblNo = QString();
    h.TblName = QStringLiteral("A01");
    h.TblSeq = 1;
    h.OrderAmt = QStringLiteral("12.5");
    h.CustTotal = QStringLiteral("4");
    h.Remark = QStringLiteral("O'Neil");
    h.POSID = QStringLiteral("P1");
    h.StoreID = QStringLiteral("S01");
    return h;
}

TEST_P(RecordWritersTest, OrderHeaderStoresEveryKindAndReadsItsIdentityBack) {
    fdORDERH h = sampleHeader();
    ASSERT_TRUE(ADD_ORDERH(h, mainConnection()));
    // The identity set on the record is the highest RNo in the table.
    EXPECT_EQ(h.RNo.toString(), scalar(QStringLiteral("SELECT MAX(RNo) FROM ORDERH")));
    h.OrderPID = QStringLiteral("A01-2"); // the reused record keeps its other fields
    ASSERT_TRUE(ADD_ORDERH(h, mainConnection()));
    EXPECT_EQ(h.RNo.toString(), scalar(QStringLiteral("SELECT RNo FROM ORDERH WHERE OrderPID = 'A01-2'")));

    DbResult r = mainConnection().execute(QStringLiteral(
        "SELECT OPDate, OrderDate, TblNo, OrderAmt, Remark, CheckNo, StoreID, FileDate, UpdDate, AreaNo "
        "FROM ORDERH WHERE OrderPID = 'A01-1'"));
    ASSERT_TRUE(r.next()) << r.error().description.toStdString();
    // OPDate, never set, is NULL; the date is stored at midnight; an empty TblNo is stored as 0;
    // CheckNo is an empty string, not NULL; FileDate comes from the database clock; UpdDate is
    // NULL.
    EXPECT_TRUE(r.isNull(0));
    EXPECT_EQ(r.value(1).toDateTime(), QDateTime(QDate(2024, 1, 5), QTime(0, 0)));
    EXPECT_EQ(r.value(2).toInt(), 0);
    EXPECT_DOUBLE_EQ(r.value(3).toDouble(), 12.5);
    EXPECT_EQ(r.text(4), QStringLiteral("O'Neil"));
    EXPECT_FALSE(r.isNull(5));
    EXPECT_EQ(r.text(5), QString());
    EXPECT_EQ(r.text(6), QStringLiteral("S01"));
    EXPECT_TRUE(r.value(7).toDateTime().isValid());
    EXPECT_TRUE(r.isNull(8));
    EXPECT_EQ(r.value(9).toInt(), 3);
    EXPECT_EQ(errorRecords(), 0);
}

TEST_P(RecordWritersTest, OrderItemsGetTheirOwnIdentityAndANullUpdDate) {
    fdORDERI item;
    item.OrderPID = QStringLiteral("A01-1");
    item.OrderDate = QStringLiteral("2024/01/05");
    item.OrderTime = QStringLiteral("12:30:05");
    item.ItemName = QStringLiteral("牛肉麵");
    item.Price = 120;
    item.Qty = QStringLiteral("2");
    item.Amt = QStringLiteral("240");
    item.UpdDate = QDate(2024, 1, 1); // never written
    item.KPort = QStringLiteral("PK");
    qint64 previous = 0;
    // The same record is inserted three times, and each insert gets a larger RNo and its own
    // ListNo.
    for (int line = 1; line <= 3; ++line) {
        item.ListNo = line;
        ASSERT_TRUE(ADD_ORDERI(item, mainConnection()));
        EXPECT_GT(item.RNo.toLongLong(), previous);
        previous = item.RNo.toLongLong();
        EXPECT_EQ(scalar(QStringLiteral("SELECT ListNo FROM ORDERI WHERE RNo = ") + item.RNo.toString()),
                  QString::number(line));
    }
    DbResult r = mainConnection().execute(
        QStringLiteral("SELECT UpdDate, OPDate, ItemName, Amt, DelMark FROM ORDERI"));
    ASSERT_TRUE(r.next());
    // UpdDate is NULL although it was set, OPDate is NULL, and DelMark is stored as an empty
    // string.
    EXPECT_TRUE(r.isNull(0));
    EXPECT_TRUE(r.isNull(1));
    EXPECT_EQ(r.text(2), QStringLiteral("牛肉麵"));
    EXPECT_DOUBLE_EQ(r.value(3).toDouble(), 240);
    EXPECT_EQ(r.text(4), QString());
}

TEST_P(RecordWritersTest, PendingOrdersKeepDiscountAsText) {
    fdPO_H h;
    h.OrderNo = QStringLiteral("PO-1");
    h.OrderDate = QDate(2024, 1, 5);
    // ShipDate that is not a date becomes NULL, Discount stays the text "95", MiscAmt "abc"
    // becomes 0, and the unset item Price is stored as 0.
    h.ShipDate = QStringLiteral("not a date");
    h.Discount = QStringLiteral("95");
    h.MiscAmt = QStringLiteral("abc");
    h.Amt = 300.5;
    ASSERT_TRUE(ADD_PO_H(h, mainConnection()));
    fdPO_I i;
    i.OrderNo = h.OrderNo;
    i.ItemName = QStringLiteral("便當");
    i.Qty = 3;
    ASSERT_TRUE(ADD_PO_I(i, mainConnection()));
    DbResult r = mainConnection().execute(
        QStringLiteral("SELECT h.ShipDate, h.Discount, h.MiscAmt, h.Amt, i.ItemName, i.Price, h.RNo, i.RNo "
                       "FROM PO_H h JOIN PO_I i ON i.OrderNo = h.OrderNo"));
    ASSERT_TRUE(r.next()) << r.error().description.toStdString();
    EXPECT_TRUE(r.isNull(0));
    EXPECT_EQ(r.text(1), QStringLiteral("95"));
    EXPECT_DOUBLE_EQ(r.value(2).toDouble(), 0);
    EXPECT_DOUBLE_EQ(r.value(3).toDouble(), 300.5);
    EXPECT_EQ(r.text(4), QStringLiteral("便當"));
    EXPECT_DOUBLE_EQ(r.value(5).toDouble(), 0);
    EXPECT_EQ(r.value(6).toLongLong(), h.RNo.toLongLong());
    EXPECT_EQ(r.value(7).toLongLong(), i.RNo.toLongLong());
}

// The failure comes back under the writer's label, for the boundary of the
// work to write; the writer writes no entry itself.
TEST_P(RecordWritersTest, ARejectedInsertFailsUnderItsLabelAndKeepsRNo) {
    // Dropping a column that the writer inserts into makes its insert fail on every engine.
    run(QStringLiteral("ALTER TABLE ORDERI DROP COLUMN KSMark"));
    fdORDERI item;
    item.RNo = 77;
    item.OrderPID = QStringLiteral("A01-1");
    const Expected<void> added = ADD_ORDERI(item, mainConnection());
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().label, QStringLiteral("ADD_ORDERI"));
    EXPECT_TRUE(added.error().description.contains(QStringLiteral("KSMark"), Qt::CaseInsensitive))
        << added.error().description.toStdString();
    EXPECT_EQ(item.RNo.toInt(), 77);
    // No error record appears: reporting the failure is left to the caller.
    EXPECT_EQ(errorRecords(), 0);
}

TEST_P(RecordWritersTest, WritersTakePartInTheCallersTransaction) {
    {
        Transaction transaction(mainConnection());
        ASSERT_TRUE(transaction.began());
        fdORDERH h = sampleHeader();
        ASSERT_TRUE(ADD_ORDERH(h, mainConnection()));
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ORDERH")), QStringLiteral("0"));
}

INSTANTIATE_TEST_SUITE_P(Engines, RecordWritersTest, allDbEngines(), engineName);

} // namespace
} // namespace tcpsrv::test
