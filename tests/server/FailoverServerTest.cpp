#include "db/DbConnection.h"
#include "support/ReplicatedPostgres.h"
#include "support/ServerProcess.h"
#include "text/Big5.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

const QString kAck = QStringLiteral("QV35SELECT00000000");
const QString kRefused = QStringLiteral("QV35ORDERB12");

// What became of one order: told stored (acknowledged and no failure
// reply) or told failed, and when it was sent and answered (ms into the test).
struct Outcome {
    QString dish;
    bool stored = false;
    qint64 sentMs = 0;
    qint64 answeredMs = 0;
};

// A shop on a PostgreSQL primary with a synchronous standby, named to the
// server with both hosts: the primary first, or the standby first (which
// must never take the orders).
class Failover : public ::testing::TestWithParam<ReplicatedPostgres::Node> {
protected:
    void SetUp() override {
        if (!ReplicatedPostgres::available()) GTEST_SKIP() << "TCPSRV_TEST_PG_CTL is not set";
        QString why;
        ASSERT_TRUE(pair_.start(QStringLiteral("tcpsrv_failover"), &why)) << why.toStdString();
        server_.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNT"), pair_.shopString(GetParam()));
        server_.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"), pair_.shopString(GetParam()));
        // The test talks to the pad for long without running its event loop.
        server_.setOutputFile(output_.filePath(QStringLiteral("server.out")));
        clock_.start();
    }
    void TearDown() override {
        if (server_.process().state() != QProcess::NotRunning) EXPECT_TRUE(server_.stop());
    }

    // Sends an order of a dish of its own and an echo, and reads the pad's
    // messages up to the echo.
    Outcome place() {
        Outcome o;
        o.dish = QStringLiteral("D%1").arg(++dishes_, 5, 10, QLatin1Char('0'));
        o.sentMs = clock_.elapsed();
        pad_.send(oneDishOrder(QStringLiteral("T") + o.dish.mid(1), 5, o.dish));
        pad_.send(QStringLiteral("QV35ECHOSV00"));
        bool acked = false, refused = false, echoed = false;
        while (!echoed) {
            const QByteArray bytes = pad_.readReply(30000);
            if (bytes.isEmpty()) {
                ADD_FAILURE() << "no answer for " << o.dish.toStdString();
                break;
            }
            for (const QByteArray& m : bytes.split('\x03')) {
                const QString text = fromBig5(m);
                acked = acked || text == kAck;
                refused = refused || text.startsWith(kRefused);
                echoed = echoed || text.startsWith(QStringLiteral("QV35ECHOSV"));
            }
        }
        o.stored = acked && !refused;
        o.answeredMs = clock_.elapsed();
        outcomes_.append(o);
        return o;
    }

    // How many ORDERI rows each dish has on a host.
    QHash<QString, int> storedDishes(ReplicatedPostgres::Node node) {
        return test::storedDishes(pair_.shopStringOn(node));
    }

    ReplicatedPostgres pair_;
    ServerProcess server_;
    QTemporaryDir output_;
    Client pad_;
    QElapsedTimer clock_;
    int dishes_ = 0;
    QList<Outcome> outcomes_;
};

// A pad orders without pause while the primary stops (fast shutdown: it
// refuses connections from then on) and the standby is promoted in its
// place. Orders are stored on whichever host takes writes; they fail only
// while none does, are stored again within 5 s of the promotion without a
// restart of the server, and every order told stored is on the new primary
// once (the standby had flushed each commit before it was acknowledged).
TEST_P(Failover, OrdersFollowThePromotedStandbyAndNoneToldStoredIsLost) {
    ASSERT_TRUE(server_.start()) << server_.output().toStdString() << server_.errors().toStdString();
    ASSERT_TRUE(pad_.connectTo(server_.port()) && pad_.login());

    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(place().stored) << "before the fail-over: " << outcomes_.last().dish.toStdString();

    // The primary goes; the orders go on meanwhile.
    const qint64 stopBegun = clock_.elapsed();
    pair_.begin(ReplicatedPostgres::Primary, QStringLiteral("stop -m fast"));
    while (!pair_.finished())
        place();
    ASSERT_EQ(pair_.result(), QString());
    const qint64 stopped = clock_.elapsed();

    // No host takes writes: the standby refuses the link, so orders fail.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(place().stored) << "with no primary: " << outcomes_.last().dish.toStdString();

    pair_.begin(ReplicatedPostgres::Standby, QStringLiteral("promote"));
    while (!pair_.finished())
        place();
    ASSERT_EQ(pair_.result(), QString());
    const qint64 promoted = clock_.elapsed();

    // Stored again on the new primary within 5 s of its promotion.
    qint64 backAt = -1;
    while (backAt < 0 && clock_.elapsed() < promoted + 10000) {
        const Outcome o = place();
        if (o.stored) backAt = o.answeredMs;
    }
    ASSERT_GE(backAt, 0) << "no order stored within 10 s of the promotion";
    EXPECT_LE(backAt - promoted, 5000);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(place().stored) << "after the fail-over: " << outcomes_.last().dish.toStdString();

    // Failures only while no primary answered: none answered before the
    // stop began, none sent after the first order stored again.
    int failed = 0;
    for (const Outcome& o : outcomes_) {
        if (o.stored) continue;
        ++failed;
        EXPECT_GE(o.answeredMs, stopBegun) << o.dish.toStdString();
        EXPECT_LE(o.sentMs, backAt) << o.dish.toStdString();
    }
    EXPECT_GE(failed, 3);

    // Every order told stored is on the new primary, once; one told failed
    // is there at most once (its commit may have landed as the link broke).
    const QHash<QString, int> stored = storedDishes(ReplicatedPostgres::Standby);
    int storedCount = 0;
    for (const Outcome& o : outcomes_) {
        if (o.stored) {
            ++storedCount;
            EXPECT_EQ(stored.value(o.dish), 1) << o.dish.toStdString() << " told stored";
        } else {
            EXPECT_LE(stored.value(o.dish), 1) << o.dish.toStdString() << " told failed";
        }
    }
    EXPECT_GE(storedCount, 20);

    // The operator saw the link go and come back.
    const QString output = server_.output();
    EXPECT_TRUE(
        output.contains(QStringLiteral("database link lost (main, 127.0.0.1,127.0.0.1)")) &&
        output.contains(QStringLiteral("database link back (main, 127.0.0.1,127.0.0.1)")) &&
        output.contains(
            QStringLiteral(" s, on 127.0.0.1 port %1\n").arg(pair_.port(ReplicatedPostgres::Standby))))
        << output.toStdString();
    RecordProperty("failed_orders", failed);
    RecordProperty("stop_ms", static_cast<int>(stopped - stopBegun));
    RecordProperty("stopped_to_promoted_ms", static_cast<int>(promoted - stopped));
    RecordProperty("promoted_to_stored_ms", static_cast<int>(backAt - promoted));
}

INSTANTIATE_TEST_SUITE_P(FirstHost, Failover,
                         ::testing::Values(ReplicatedPostgres::Primary, ReplicatedPostgres::Standby),
                         [](const ::testing::TestParamInfo<ReplicatedPostgres::Node>& info) {
                             return std::string(info.param == ReplicatedPostgres::Primary ? "PrimaryFirst"
                                                                                          : "StandbyFirst");
                         });

} // namespace
