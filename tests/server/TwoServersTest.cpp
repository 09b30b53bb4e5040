#include "base/UserSettings.h"
#include "db/DbConnection.h"
#include "support/ServerProcess.h"
#include "support/ShopDbTest.h"
#include "text/Big5.h"

#include <QHash>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

const QString kAck = QStringLiteral("QV35SELECT00000000");

QStringList messages(const QByteArray& bytes) {
    QStringList out;
    for (const QByteArray& m : bytes.split('\x03'))
        if (!m.isEmpty()) out << fromBig5(m);
    return out;
}

// The numbering routine of the shop database: the one of our schema, or one
// an installation wrote itself, which adds a period's first row without
// looking for one being added at that moment (its loser meets the key).
enum class Routine { Ours, PlainFirstRow };

std::string routineName(const ::testing::TestParamInfo<Routine>& info) {
    return info.param == Routine::Ours ? "OurGetnonext" : "PlainFirstRow";
}

// Two servers with their own ServerId and kitchen printer on one PostgreSQL
// shop database, as two tills of one restaurant: their pads order on the
// same tables at the same moments.
class TwoServers : public ::testing::TestWithParam<Routine> {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("TCPSRV_TEST_PG").isEmpty()) GTEST_SKIP() << "TCPSRV_TEST_PG is not set";
        QString why;
        ASSERT_TRUE(freshPostgresShop(QStringLiteral("tcpsrv_two_servers_pg"), &shop_, &why))
            << why.toStdString();
        OpError error;
        ASSERT_TRUE(db_.open(shop_, &error)) << error.description.toStdString();
        if (GetParam() == Routine::PlainFirstRow) {
            for (const char* sql :
                 {"DROP FUNCTION getnonext(VARCHAR, VARCHAR)",
                  "CREATE FUNCTION getnonext(pNoCode VARCHAR, pNoBy VARCHAR) "
                  "RETURNS TABLE (pnonext INTEGER, pnonextstr VARCHAR) AS $$ "
                  "DECLARE vNext INTEGER; BEGIN "
                  "  SELECT x.NoNext INTO vNext FROM xxNO x WHERE x.NoType = '' AND x.NoCode = pNoCode "
                  "     AND x.NoBy = pNoBy FOR UPDATE; "
                  "  IF FOUND THEN UPDATE xxNO SET NoNext = vNext + 1 WHERE NoType = '' "
                  "     AND NoCode = pNoCode AND NoBy = pNoBy; "
                  "  ELSE vNext := 1; INSERT INTO xxNO (NoType, NoCode, NoBy, NoNext) "
                  "     VALUES ('', pNoCode, pNoBy, 2); "
                  "  END IF; "
                  "  pnonext := vNext; pnonextstr := pNoBy || '-' || lpad(vNext::text, 3, '0'); RETURN NEXT; "
                  "END; $$ LANGUAGE plpgsql"})
                ASSERT_TRUE(db_.execute(QLatin1String(sql)).ok()) << sql;
        }
        for (int i = 0; i < 2; ++i) {
            ServerProcess& server = servers_[i];
            server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNT"), shop_);
            server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"), shop_);
            server.setIni(QStringLiteral("PARAM"), QStringLiteral("ServerId"),
                          QStringLiteral("till-%1").arg(i + 1));
            server.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT1"),
                          QStringLiteral("file://") + server.home() + QStringLiteral("/LPT1.out"));
            UserSettings store(server.configHome() + QStringLiteral("/tcpsrv/user-settings.ini"));
            ASSERT_TRUE(store.save(QStringLiteral("ZE3"), QStringLiteral("KP"),
                                   QStringLiteral("KPrinterType"), QStringLiteral("LPT1")));
            ASSERT_TRUE(store.save(QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("KPrintList"),
                                   QStringLiteral("Y")));
            ASSERT_TRUE(server.start()) << server.output().toStdString();
        }
    }

    QByteArray printed(int server) const { return servers_[server].homeFile(QStringLiteral("LPT1.out")); }

    // The first column of every row of a query.
    QStringList column(const QString& sql) {
        QStringList out;
        DbResult rows = db_.execute(sql);
        while (rows.next())
            out << rows.text(0);
        EXPECT_TRUE(rows.ok()) << rows.error().description.toStdString() << ": " << sql.toStdString();
        return out;
    }

    std::array<ServerProcess, 2> servers_;
    QString shop_;
    DbConnection db_;
};

// Each round opens new tables, so both servers race for the first number
// row of each and for the day's first ticket number; within a round every
// table gets orders from both servers at once.
TEST_P(TwoServers, OrdersOnTheSameTablesTakeEveryNumberOnceAndPrintWhereTheyCameIn) {
    constexpr int kPadsEach = 16;
    constexpr int kRounds = 3;
    constexpr int kTables = 4;
    for (int round = 0; round < kRounds; ++round)
        for (int t = 1; t <= kTables; ++t)
            ASSERT_TRUE(
                db_.execute(QStringLiteral("INSERT INTO TBLINFO (AreaNo, TblNo, TblName, SeqCount) VALUES "
                                           "(3, %1, 'R%1', 0)")
                                .arg(round * 10 + t))
                    .ok());
    std::vector<std::unique_ptr<Client>> pads;
    for (int p = 0; p < 2 * kPadsEach; ++p) {
        pads.push_back(std::make_unique<Client>());
        ASSERT_TRUE(pads.back()->connectTo(servers_[p % 2].port()) && pads.back()->login());
    }
    std::array<QStringList, 2> kept; // dishes acknowledged without a failure, by server
    int dishes = 0;
    for (int round = 0; round < kRounds; ++round) {
        QStringList dish;
        for (size_t p = 0; p < pads.size(); ++p) {
            const int tblNo = round * 10 + static_cast<int>(p / 2) % kTables + 1; // both servers, every table
            dish << QStringLiteral("D%1").arg(++dishes, 4, 10, QLatin1Char('0'));
            pads[p]->send(oneDishOrder(QStringLiteral("R%1").arg(tblNo), tblNo, dish.back()));
            pads[p]->send(QStringLiteral("QV35ECHOSV00"));
        }
        for (size_t p = 0; p < pads.size(); ++p) {
            QStringList got;
            while (got.isEmpty() || !got.last().startsWith(QStringLiteral("QV35ECHOSV"))) {
                const QByteArray bytes = pads[p]->readReply(30000);
                ASSERT_FALSE(bytes.isEmpty()) << "no answer for " << dish[p].toStdString();
                got << messages(bytes);
            }
            EXPECT_EQ(got, (QStringList{kAck, got.last()})) << dish[p].toStdString();
            if (got.first() == kAck && got.size() == 2) kept[p % 2] << dish[p];
        }
    }

    // Every order stored once; no order number taken twice; each table's
    // count grew once per order opened on it.
    QHash<QString, int> stored;
    for (const QString& name : column(QStringLiteral("SELECT ItemName FROM ORDERI")))
        stored[name] += 1;
    for (const QStringList& dishesOfServer : kept)
        for (const QString& dish : dishesOfServer)
            EXPECT_EQ(stored.value(dish), 1) << dish.toStdString();
    EXPECT_EQ(column(QStringLiteral("SELECT OrderPID FROM ORDERH GROUP BY OrderPID HAVING COUNT(*) > 1")),
              QStringList());
    // A table has one open order (not billed, not closed) of a business day,
    // whichever server its pads ordered through.
    EXPECT_EQ(column(QStringLiteral("SELECT TblName FROM ORDERH WHERE BillTime = '' AND OPDate IS NULL "
                                    "GROUP BY TblName, OrderDate HAVING COUNT(*) > 1")),
              QStringList());
    EXPECT_EQ(
        column(QStringLiteral("SELECT t.TblName FROM TBLINFO t WHERE t.SeqCount <> (SELECT COUNT(*) FROM "
                              "ORDERH h WHERE h.TblName = t.TblName)")),
        QStringList());

    // Every item marked with a ticket number above 0 of its own.
    EXPECT_EQ(column(QStringLiteral("SELECT ItemName FROM ORDERI WHERE KPMark = '' OR KPMark = '0000'")),
              QStringList());
    EXPECT_EQ(column(QStringLiteral("SELECT KPMark FROM ORDERI GROUP BY KPMark HAVING COUNT(*) > 1")),
              QStringList());

    // Each server prints the tickets of its own pads, each once.
    for (int s = 0; s < 2; ++s) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QByteArray paper = printed(s);
                return std::all_of(kept[s].begin(), kept[s].end(),
                                   [&](const QString& dish) { return paper.contains(toBig5(dish)); });
            },
            30000))
            << "server " << s + 1 << " printed its tickets";
        for (const QString& dish : kept[s]) {
            EXPECT_EQ(printed(s).count(toBig5(dish)), 1) << dish.toStdString();
            EXPECT_FALSE(printed(1 - s).contains(toBig5(dish))) << dish.toStdString();
        }
    }
    EXPECT_EQ(column(QStringLiteral("SELECT ServerId FROM PRINTJOB GROUP BY ServerId ORDER BY ServerId")),
              (QStringList{QStringLiteral("till-1"), QStringLiteral("till-2")}));
    for (ServerProcess& server : servers_)
        EXPECT_TRUE(server.stop());
}

INSTANTIATE_TEST_SUITE_P(Numbering, TwoServers, ::testing::Values(Routine::Ours, Routine::PlainFirstRow),
                         routineName);

} // namespace
