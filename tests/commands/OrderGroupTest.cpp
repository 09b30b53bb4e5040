#include "base/Ini.h"
#include "base/UserSettings.h"
#include "commands/OrderCommands.h"
#include "db/BusinessDay.h"
#include "protocol/OrderWriter.h"
#include "support/ServerProcess.h"
#include "support/ShopDbTest.h"

#include <optional>

namespace tcpsrv::test {
namespace {

// Orders stored together by the order writer, one transaction for the
// group, when the database ends that transaction halfway through the group:
// SQLite when a statement runs into its time limit, PostgreSQL when the
// link to the server is cut.
class OrderGroupTest : public ShopDbTest {
protected:
    void SetUp() override {
        ShopDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        processSettings().SqlTimeoutSeconds = 1;
        WriteIni(processSettings().IniFile, QStringLiteral("PORTS"), QStringLiteral("LPT1"),
                 QStringLiteral("file://") + path(QStringLiteral("lpt1.bin")));
        for (const auto& [key, value] :
             {std::pair{"KPrinterType", "LPT1"}, std::pair{"KPrintList", "Y"}, std::pair{"KPrintItem", "N"}})
            ASSERT_TRUE(SaveUserSetting(QStringLiteral("ZE3"), QStringLiteral("KP"), QLatin1String(key),
                                        QLatin1String(value)));
        writer_.start(connectionString(), QString(), [] {});
    }
    void TearDown() override {
        writer_.stop();
        ShopDbTest::TearDown();
    }

    // Stores one order per table as one group; what each came to.
    QList<IntakeStored> storeGroup(const QStringList& tables) {
        QList<StoreJob> jobs;
        for (const QString& table : tables) {
            const QString data =
                oneDishOrder(table, static_cast<int>(jobs.size()) + 1, QStringLiteral("dish ") + table)
                    .mid(12);
            jobs.append(StoreJob{QStringLiteral("intake-") + table, QStringLiteral("fmTCPSrv_MsgOrdreB"),
                                 [data](OrderDesk& desk, const QString& intakeId) {
                                     return storeOrder(desk, data, intakeId);
                                 }});
        }
        std::optional<QList<IntakeStored>> outcomes;
        writer_.store(jobs, [&](const QList<IntakeStored>& done) { outcomes = done; });
        writer_.finishWork();
        EXPECT_TRUE(outcomes.has_value());
        return outcomes.value_or(QList<IntakeStored>());
    }

    // From the second order of a group on, drawing the kitchen ticket's
    // number ends the transaction: the ticket itself was already composed.
    void endTransactionAtSecondTicketNumber() {
        if (GetParam() == DbEngine::SQLite) {
            run(QStringLiteral("CREATE TABLE slow_rows (i INTEGER)"));
            run(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                "INSERT INTO slow_rows SELECT i FROM n"));
            // Runs far past the time limit: SQLite interrupts it, and with it
            // the statement that set it off and its whole transaction.
            for (const char* event : {"INSERT", "UPDATE"})
                run(QStringLiteral(
                        "CREATE TRIGGER slow_%1 BEFORE %1 ON xxNO WHEN NEW.NoCode = 'PK' AND "
                        "(SELECT COUNT(*) FROM ORDERH) >= 2 BEGIN SELECT COUNT(*) FROM slow_rows a, "
                        "slow_rows b, slow_rows c; END")
                        .arg(QLatin1String(event)));
        } else {
            // The writer's own session is ended by the server.
            run(QStringLiteral("CREATE OR REPLACE FUNCTION cut_link() RETURNS trigger AS $$ BEGIN "
                               "IF NEW.NoCode = 'PK' AND (SELECT COUNT(*) FROM ORDERH) >= 2 THEN "
                               "PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(5); END IF; "
                               "RETURN NEW; END $$ LANGUAGE plpgsql"));
            run(QStringLiteral("CREATE TRIGGER cut_link BEFORE INSERT OR UPDATE ON xxNO FOR EACH ROW EXECUTE "
                               "FUNCTION cut_link()"));
        }
    }
    void storeTicketNumbersAgain() {
        if (GetParam() == DbEngine::SQLite) {
            run(QStringLiteral("DROP TRIGGER slow_INSERT"));
            run(QStringLiteral("DROP TRIGGER slow_UPDATE"));
        } else {
            run(QStringLiteral("DROP TRIGGER cut_link ON xxNO"));
        }
    }

    BusinessDay day_;
    OrderWriter writer_{day_};
};

TEST_P(OrderGroupTest, AGroupTheDatabaseEndedLeavesNothingAndTheNextGroupIsStored) {
    endTransactionAtSecondTicketNumber();
    const QList<IntakeStored> ended =
        storeGroup({QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3")});
    ASSERT_EQ(ended.size(), 3);
    for (const IntakeStored& outcome : ended) {
        EXPECT_FALSE(outcome.stored);
        EXPECT_FALSE(outcome.errors.isEmpty());
    }
    // Neither the orders nor a ticket of theirs: the ticket whose number
    // could not be drawn was not queued on its own.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PRINTJOB")), QStringLiteral("0"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ORDERH")), QStringLiteral("0"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ORDERI")), QStringLiteral("0"));

    storeTicketNumbersAgain();
    const QList<IntakeStored> next = storeGroup({QStringLiteral("T4"), QStringLiteral("T5")});
    ASSERT_EQ(next.size(), 2);
    for (const IntakeStored& outcome : next)
        EXPECT_TRUE(outcome.stored) << outcome.why().toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PRINTJOB")), QStringLiteral("2"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ORDERH")), QStringLiteral("2"));
}

INSTANTIATE_TEST_SUITE_P(Engines, OrderGroupTest, ::testing::Values(DbEngine::SQLite, DbEngine::PostgreSQL),
                         engineName);

} // namespace
} // namespace tcpsrv::test
