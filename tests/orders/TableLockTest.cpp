#include "db/Transaction.h"
#include "orders/OrderStore.h"
#include "orders/OrderSubmission.h"
#include "support/ServerProcess.h"
#include "support/ShopDbTest.h"

#include <QDate>

namespace tcpsrv::test {
namespace {

// The second key of a table's lock is the same on every server for the same
// table, however the pad spelled its name.
TEST(TableLockKey, IsTheHashOfTheTrimmedUpperCaseName) {
    const struct {
        const char* name;
        qint32 key;
    } cases[] = {
        {"", -2128831035}, // FNV-1a's offset basis: nothing hashed
        {"A05", 1066669331},
        {" a05  ", 1066669331},
        {"外帶", 1050271431},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tableLockKey(QString::fromUtf8(c.name)), c.key) << c.name;
    EXPECT_NE(tableLockKey(QStringLiteral("A05")), tableLockKey(QStringLiteral("A06")));
}

using TableLockTest = ShopDbTest;

// While one server's transaction stores an order on a table, another server
// cannot take that table's lock; it can once the order is committed.
TEST_P(TableLockTest, AnOrderHoldsItsTablesLockUntilItsTransactionEnds) {
    DbConnection other;
    OpError error;
    ASSERT_TRUE(other.open(connectionString(), &error)) << error.description.toStdString();
    const auto otherTakes = [&](const QString& table) {
        Transaction t(other);
        DbResult taken = other.execute(QStringLiteral("SELECT pg_try_advisory_xact_lock(%1, %2)")
                                           .arg(kTableOrderLockKey)
                                           .arg(tableLockKey(table)));
        EXPECT_TRUE(taken.next()) << taken.error().description.toStdString();
        return taken.value(0).toBool();
    };
    const Expected<OrderSubmission> order =
        parseOrderSubmission(oneDishOrder(QStringLiteral("A05"), 5, QStringLiteral("dish")).mid(12));
    ASSERT_TRUE(order);
    {
        Transaction mine(mainConnection());
        ASSERT_TRUE(mine.began());
        const Expected<StoredOrder> stored =
            OrderStore(mainConnection(), QDate(2024, 1, 5), QString()).store(*order);
        ASSERT_TRUE(stored) << stored.error().description.toStdString();
        EXPECT_FALSE(otherTakes(QStringLiteral(" a05")));
        EXPECT_TRUE(otherTakes(QStringLiteral("A06")));
        ASSERT_TRUE(mine.commit());
    }
    EXPECT_TRUE(otherTakes(QStringLiteral("A05")));
}

INSTANTIATE_TEST_SUITE_P(Engines, TableLockTest,
                         ::testing::Values(DbEngine::PostgreSQL, DbEngine::PostgreSQLOdbc), engineName);

} // namespace
} // namespace tcpsrv::test
