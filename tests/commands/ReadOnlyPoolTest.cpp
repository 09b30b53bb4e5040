#include "support/ShopDbTest.h"

#include "commands/QueryReplies.h"
#include "commands/ReplyPump.h"
#include "db/ReadOnlyPool.h"
#include "db/ReplyContext.h"
#include "protocol/ConnectionSlot.h"
#include "protocol/WaitingConnections.h"
#include "text/Big5.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

namespace tcpsrv::test {
namespace {

using namespace std::chrono_literals;

// Rows enough to pass the output limit many times over.
const QString kManyRows =
    QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                   "SELECT i, 'abcdefghijabcdefghijabcdefghijabcdefghij' AS pad FROM n");

// A client's connection as the service holds it: taken from a listening
// socket into a slot of its own.
struct ServerSide {
    WaitingConnections listening;
    ConnectionSlot slot{1, 1 << 20};

    bool take(QTcpSocket& client) {
        QString why;
        if (!listening.listen(QHostAddress::LocalHost, 0, &why)) return false;
        client.connectToHost(QHostAddress::LocalHost, listening.serverPort());
        if (!QTest::qWaitFor([&] { return listening.hasWaiting(); }, 5000)) return false;
        const AcceptedConnection taken = listening.takeNext();
        slot.attach(taken.descriptor, taken.address, taken.port);
        return client.waitForConnected(5000);
    }
};

class ReadOnlyPoolTest : public ShopDbTest {
protected:
    QueryJob select(const QString& sql) {
        return QueryJob{QueryDatabase::Main, QStringLiteral("QV35"), sql, QStringLiteral("00"), MsgSelect};
    }
    // Collects a ticket's bytes, telling the gate they went out at once. The
    // caller keeps the ticket, as the service side does while it waits.
    struct Outcome {
        QByteArray bytes;
        bool finished = false;
        bool ok = false;
        QString failure;
    };
    static QueryTicketPtr collect(QueryTicketPtr ticket, Outcome* out, bool drain = true) {
        QObject::connect(ticket.get(), &QueryTicket::piece,
                         [out, drain, t = ticket.get()](const QByteArray& b) {
                             out->bytes += b;
                             if (drain) t->gate().drained(b.size());
                         });
        QObject::connect(ticket.get(), &QueryTicket::finished, [out](bool ok, const QString& failure) {
            out->finished = true;
            out->ok = ok;
            out->failure = failure;
        });
        return ticket;
    }
};

TEST_P(ReadOnlyPoolTest, RunsQueriesOffTheCallingThread) {
    run(QStringLiteral("INSERT INTO MenuType (TypeNo, TypeName) VALUES (1, '麵類')"));
    ReadOnlyPool pool(connectionString(), QString(), 2);
    Outcome a, b;
    const QueryTicketPtr ta =
        collect(pool.submit(select(QStringLiteral("SELECT TypeNo, TypeName FROM MenuType"))), &a);
    const QueryTicketPtr tb = collect(pool.submit(select(kManyRows.arg(50000))), &b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.finished && b.finished; }, 20000));
    EXPECT_TRUE(a.ok) << a.failure.toStdString();
    EXPECT_EQ(fromBig5(a.bytes), QStringLiteral("QV35SELECT00000000TypeNo\tTypeName;1\t麵類;RECORD_1\x03"));
    EXPECT_TRUE(b.ok) << b.failure.toStdString();
    EXPECT_TRUE(b.bytes.endsWith(";RECORD_50000\x03"));
}

// Jobs that come one at a time go to each worker in turn, not always to
// the first one free.
TEST_P(ReadOnlyPoolTest, WorkersTakeTurns) {
    ReadOnlyPool pool(connectionString(), QString(), 3);
    QStringList ranOn;
    for (int i = 0; i < 6; ++i) {
        QueryJob job = select(QString());
        job.build = [](ReplyContext& reply) { return reply.send(QThread::currentThread()->objectName()); };
        Outcome out;
        const QueryTicketPtr ticket = collect(pool.submit(std::move(job)), &out);
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.finished; }, 10000));
        ASSERT_TRUE(out.ok) << out.failure.toStdString();
        ranOn << QString::fromLatin1(out.bytes);
    }
    EXPECT_EQ(ranOn, (QStringList{QStringLiteral("read-only-1"), QStringLiteral("read-only-2"),
                                  QStringLiteral("read-only-3"), QStringLiteral("read-only-1"),
                                  QStringLiteral("read-only-2"), QStringLiteral("read-only-3")}));
}

TEST_P(ReadOnlyPoolTest, StatementsThatWriteAreRefusedByTheDatabase) {
    run(QStringLiteral("INSERT INTO MenuType (TypeNo, TypeName) VALUES (1, 'A')"));
    QStringList attempts = {
        QStringLiteral("DELETE FROM MenuType"),
        QStringLiteral("SELECT 1 FROM MenuType; DELETE FROM MenuType"),
    };
    if (GetParam() != DbEngine::SQLite) {
        // A query that turns the session writable must not leave it so for the next one.
        attempts << QStringLiteral(
                        "SELECT set_config('default_transaction_read_only', 'off', false) FROM MenuType")
                 << QStringLiteral("DELETE FROM MenuType");
    }
    ReadOnlyPool pool(connectionString(), QString(), 1);
    for (const QString& sql : attempts) {
        Outcome out;
        const QueryTicketPtr ticket = collect(pool.submit(select(sql)), &out);
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.finished; }, 10000)) << sql.toStdString();
        if (sql.startsWith(u"DELETE")) {
            EXPECT_FALSE(out.ok) << sql.toStdString();
        }
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM MenuType")), QStringLiteral("1"))
            << sql.toStdString();
    }
}

TEST_P(ReadOnlyPoolTest, OutputWaitingForTheClientStaysBelowTheLimit) {
    constexpr qint64 limit = 64 * 1024;
    ReadOnlyPool pool(connectionString(), QString(), 1);
    Outcome out;
    const QueryTicketPtr ticket = collect(pool.submit(select(kManyRows.arg(100000)), limit), &out, false);
    // Nothing drains: the worker stops handing over once the limit is reached.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticket->gate().workerHeld(); }, 10000));
    // What the worker handed over before it stopped is all the client gets.
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.bytes.size() >= ticket->gate().waiting(); }, 5000));
    const qint64 held = out.bytes.size();
    EXPECT_LT(held, limit + 64 * 1024); // at most one batch past the limit
    EXPECT_FALSE(out.finished);
    // Draining lets it go on to the end.
    QObject::connect(ticket.get(), &QueryTicket::piece,
                     [t = ticket.get()](const QByteArray& b) { t->gate().drained(b.size()); });
    ticket->gate().drained(held);
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.finished; }, 30000));
    EXPECT_TRUE(out.bytes.endsWith(";RECORD_100000\x03"));
}

TEST_P(ReadOnlyPoolTest, ClientTakingNothingIsCutOffAndTheWorkerFreed) {
    ServerSide server;
    QTcpSocket client;
    client.setReadBufferSize(1); // reads nothing more once one byte is in
    ASSERT_TRUE(server.take(client));

    ReadOnlyPool pool(connectionString(), QString(), 1);
    auto* pump = new ReplyPump(&server.slot, pool.submit(select(kManyRows.arg(2000000))), 500ms);
    QSignalSpy cut(pump, &ReplyPump::cutOff);
    QSignalSpy closed(&server.slot, &ConnectionSlot::closedByClient);
    ASSERT_TRUE(cut.wait(60000));
    // Cut off is closed, and reported closed so the slot's count goes down.
    EXPECT_FALSE(server.slot.isConnected());
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("ReplyPump")), 1);

    // The only worker is free again.
    Outcome next;
    const QueryTicketPtr ticket =
        collect(pool.submit(select(QStringLiteral("SELECT COUNT(*) FROM MenuType"))), &next);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next.finished; }, 20000));
    EXPECT_TRUE(next.ok);
}

// A query that would run for hours, given up by its client (it left, or
// was cut off): the statement stops and the worker takes the next job.
TEST_P(ReadOnlyPoolTest, AQueryItsClientGaveUpStopsAndFreesTheWorker) {
    ReadOnlyPool pool(connectionString(), QString(), 1);
    const bool postgres = GetParam() == DbEngine::PostgreSQL;
    // On SQLite rows come first, so the test sees the statement running;
    // on PostgreSQL the server's list of sessions shows it at work.
    const QString endless =
        postgres ? QStringLiteral("SELECT pg_sleep(600) AS s FROM generate_series(1, 1) AS g")
                 : kManyRows.arg(2000) + QStringLiteral(" UNION ALL SELECT count(*), '' FROM (WITH RECURSIVE "
                                                        "e(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM e) "
                                                        "SELECT j FROM e)");
    Outcome given;
    const QueryTicketPtr ticket = collect(pool.submit(select(endless)), &given);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return postgres ? scalar(QStringLiteral(
                                  "SELECT COUNT(*) FROM pg_stat_activity WHERE state = "
                                  "'active' AND wait_event = 'PgSleep' AND datname = current_database()")) ==
                                  QStringLiteral("1")
                            : !given.bytes.isEmpty();
        },
        20000))
        << given.failure.toStdString();
    ticket->gate().cancel();

    Outcome next;
    const QueryTicketPtr after =
        collect(pool.submit(select(QStringLiteral("SELECT COUNT(*) FROM MenuType"))), &next);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next.finished; }, 20000)) << "the worker is still held";
    EXPECT_TRUE(next.ok) << next.failure.toStdString();
    EXPECT_FALSE(given.finished) << "nobody is told of a reply given up";
}

TEST_P(ReadOnlyPoolTest, PumpCarriesTheWholeReplyToAReadingClient) {
    ServerSide server;
    QTcpSocket client;
    ASSERT_TRUE(server.take(client));

    ReadOnlyPool pool(connectionString(), QString(), 1);
    auto* pump = new ReplyPump(&server.slot, pool.submit(select(kManyRows.arg(100000))), 5000ms);
    QSignalSpy done(pump, &ReplyPump::finished);
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.endsWith('\x03'); }, 60000));
    ASSERT_EQ(done.size(), 1);
    EXPECT_TRUE(done.first().at(0).toBool());
    EXPECT_TRUE(received.startsWith("QV35SELECT00000000i\tpad;1\t"));
    EXPECT_TRUE(received.endsWith(";RECORD_100000\x03"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ReadOnlyPoolTest, ::testing::Values(DbEngine::SQLite, DbEngine::PostgreSQL),
                         engineName);

} // namespace
} // namespace tcpsrv::test
