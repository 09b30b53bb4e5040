#include "base/Ini.h"
#include "base/UserSettings.h"
#include "commands/OrderCommands.h"
#include "db/BusinessDay.h"
#include "printing/forms/ReceiptPrinter.h"
#include "printing/forms/SlipPrinter.h"
#include "printing/spool/PrintJobQueue.h"
#include "protocol/OrderDesk.h"
#include "support/ServerProcess.h"
#include "support/ShopDbTest.h"

#include <iostream>

namespace tcpsrv::test {
namespace {

using namespace Qt::StringLiterals;

// What one order costs the shop database: statements, and the messages
// waited for (round trips), which a database far away pays for each.
class OrderRoundTripsTest : public ShopDbTest {
protected:
    void SetUp() override {
        ShopDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        WriteIni(processSettings().IniFile, u"PORTS"_s, u"LPT1"_s, u"file://"_s + path(u"lpt1.bin"_s));
        for (const auto& [key, value] :
             {std::pair{"KPrinterType", "LPT1"}, std::pair{"KPrintList", "N"}, std::pair{"KPrintItem", "N"}})
            ASSERT_TRUE(SaveUserSetting(u"ZE3"_s, u"KP"_s, QLatin1String(key), QLatin1String(value)));
    }

    // An order of five dishes for the table, all to the kitchen printer.
    static QString fiveDishOrder(const QString& table, int tblNo) {
        QString data = oneDishOrder(table, tblNo, u"dish 1"_s).mid(12);
        const QString item = data.mid(data.indexOf(u';') + 1);
        for (int i = 2; i <= 5; ++i)
            data += u';' + QString(item).replace(u"dish 1"_s, u"dish %1"_s.arg(i));
        return data;
    }

    struct Cost {
        quint64 statements = 0;
        quint64 roundTrips = 0;
    };
    Cost store(const QString& table, int tblNo) {
        DbConnection& db = mainConnection();
        const quint64 statements = db.statementsRun(), trips = db.roundTrips();
        const IntakeStored outcome =
            storeOrder(desk_, fiveDishOrder(table, tblNo), u"intake-%1"_s.arg(++intakes_));
        EXPECT_TRUE(outcome.stored);
        for (const OpError& e : outcome.errors)
            ADD_FAILURE() << e.description.toStdString();
        return {db.statementsRun() - statements, db.roundTrips() - trips};
    }

    int intakes_ = 0;
    BusinessDay day_;
    PrintJobQueue queue_{mainConnection()};
    ReceiptPrinter receiptPrinter_{mainConnection(), day_, queue_};
    SlipPrinter slipPrinter_{mainConnection(), day_, queue_};
    OrderDesk desk_{mainConnection(), day_, queue_, receiptPrinter_, slipPrinter_};
};

// The figures the README gives; on PostgreSQL each round trip is one the
// order writer waits for, so a rise here slows every far shop.
TEST_P(OrderRoundTripsTest, AnOrderOfFiveItemsWithItsKitchenTicket) {
    store(u"W1"_s, 1); // the statements are prepared
    const Cost opened = store(u"T2"_s, 2);
    const Cost added = store(u"T2"_s, 2);
    std::cout << "one order of five items with its kitchen ticket, new table: " << opened.statements
              << " statements, " << opened.roundTrips << " round trips; open table: " << added.statements
              << " statements, " << added.roundTrips << " round trips\n";
    if (GetParam() != DbEngine::PostgreSQL) return;
    // The table's lock goes with the lookup of its open order, and the
    // five items with the statements before them that answer nothing:
    // 24 and 19 round trips when each statement went on its own.
    EXPECT_LE(opened.roundTrips, 18u);
    EXPECT_LE(added.roundTrips, 13u);
}

INSTANTIATE_TEST_SUITE_P(Engines, OrderRoundTripsTest, allDbEngines(), engineName);

} // namespace
} // namespace tcpsrv::test
