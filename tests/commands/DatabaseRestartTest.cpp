#include "base/UserSettings.h"
#include "support/ServerProcess.h"
#include "support/ShopDbTest.h"
#include "text/Big5.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

#include <array>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

// A running server on PostgreSQL while the database restarts and stops for
// a while under a stream of orders (each with its kitchen ticket), queries
// and menu downloads from a pad.
class DatabaseRestart : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("TCPSRV_TEST_PG").isEmpty()) GTEST_SKIP() << "TCPSRV_TEST_PG is not set";
        if (!PostgresControl::available())
            GTEST_SKIP() << "TCPSRV_TEST_PG_CTL is not set: the test server cannot be restarted";
        QString pg, why;
        ASSERT_TRUE(freshPostgresShop(QStringLiteral("tcpsrv_restart_pg"), &pg, &why)) << why.toStdString();
        server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNT"), pg);
        server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"), pg);
        server.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT1"),
                      QStringLiteral("file://") + ticketFile());
        server.setIni(QStringLiteral("PARAM"), QStringLiteral("SqlTimeoutSeconds"),
                      QString::number(kSqlTimeoutSeconds));
        // The pad's turns wait on its socket alone; each failing turn of an
        // outage writes its error entries, more than a pipe holds.
        server.setOutputFile(server.home() + QStringLiteral("/stdout.txt"));
        UserSettings store(server.configHome() + QStringLiteral("/tcpsrv/user-settings.ini"));
        ASSERT_TRUE(store.save(QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("KPrinterType"),
                               QStringLiteral("LPT1")));
        ASSERT_TRUE(store.save(QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("KPrintList"),
                               QStringLiteral("Y")));
        ASSERT_TRUE(server.start()) << server.output().toStdString();
        ASSERT_TRUE(pad.connectTo(server.port()));
        ASSERT_TRUE(pad.login());
        for (const char* statement :
             {"INSERT INTO xxPARAM (ParamID, ParamName, ParamValue) VALUES ('OPDATE', 'd', '2024/01/05')",
              "INSERT INTO MenuType (TypeNo, TypeName, Price1Cap) VALUES (1, '麵類', '大')",
              "INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, KPType) "
              "VALUES (1, 10, '牛肉麵', 'A01', 'N', 120, 'K1')"}) {
            const QString r = pad.request(QStringLiteral("QV35SERVER00") + QString::fromUtf8(statement));
            ASSERT_TRUE(r.startsWith(QStringLiteral("QV35SERVER00"))) << statement << ": " << r.toStdString();
        }
    }
    QString ticketFile() const { return server.home() + QStringLiteral("/LPT1.out"); }

    void pgCtl(const QString& arguments) { ASSERT_EQ(postgres_.run(arguments), QString()); }

    // One turn of the pad: an order of one new dish at a table of its own
    // (so no two tickets share an item) with its kitchen ticket, a query and a menu download, and an echo
    // that comes back once all three are answered. True when all three succeeded; each must have answered,
    // with its success or its failure envelope. With an item row given, the turn also takes back one of it.
    bool turn(QElapsedTimer& since, int sinceMs, const QString& returnRNo = QString()) {
        const QString dish = QStringLiteral("菜%1").arg(++orders_, 4, 10, QLatin1Char('0'));
        const QString table = QStringLiteral("T%1").arg(orders_);
        const QString order = oneDishOrder(table, orders_, dish);
        const qint64 sentAt = since.elapsed() - sinceMs;
        pad.send(order);
        pad.send(QStringLiteral("QV35SELECT00SELECT COUNT(*) AS n FROM ORDERI"));
        pad.send(QStringLiteral("QV35DLMENU00"));
        if (!returnRNo.isEmpty())
            pad.send(QStringLiteral("QV35RTNODR00") + returnRNo + QStringLiteral("\t1\tU1\t"));
        pad.send(QStringLiteral("QV35ECHOSV00"));
        bool orderFailed = false, queryOk = false, menuOk = false, returnFailed = false;
        QStringList unknown;
        QElapsedTimer wait;
        wait.start();
        for (bool echoed = false; !echoed;) {
            const QByteArray bytes = pad.readReply(30000);
            longestWaitMs_ = std::max(longestWaitMs_, wait.restart());
            if (bytes.isEmpty()) {
                padLost_ = true;
                ADD_FAILURE() << "no answer for " << dish.toStdString();
                return false;
            }
            for (const QByteArray& message : bytes.split('\x03')) {
                const QString text = fromBig5(message);
                if (text.isEmpty() || text == u"QV35SELECT00000000" /* the order's acknowledgement */)
                    continue;
                if (text.startsWith(QStringLiteral("QV35ECHOSV")))
                    echoed = true;
                else if (text.startsWith(QStringLiteral("QV35ORDERB12")))
                    orderFailed = true;
                else if (text.startsWith(QStringLiteral("QV35SELECT00000000n;")))
                    queryOk = true;
                else if (text.startsWith(QStringLiteral("QV35DLMenu00")))
                    menuOk = true;
                else if (text == u"QV35RTNODR00000000") // the return's acknowledgement
                    continue;
                else if (text.startsWith(QStringLiteral("QV35RTNODR32")))
                    returnFailed = true;
                else if (!text.startsWith(QStringLiteral("QV35SELECT")) &&
                         !text.startsWith(QStringLiteral("QV35DLMENU")))
                    unknown << text; // a failure of a query or a menu download is answered as such
            }
        }
        EXPECT_TRUE(unknown.isEmpty()) << unknown.join(u'|').toStdString();
        (orderFailed ? refused_ : kept_) << dish;
        if (!returnRNo.isEmpty()) (returnFailed ? returnsRefused_ : returnsKept_) << returnRNo;
        const bool ok = !orderFailed && queryOk && menuOk;
        if (!ok) lastFailureMs_ = sentAt;
        return ok;
    }

    // Turns for the time given; the time after `since`'s mark of the last
    // turn that did not fully succeed (or -1).
    qint64 turnsFor(int ms, QElapsedTimer& since, int sinceMs = 0) {
        lastFailureMs_ = -1;
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < ms && !padLost_)
            turn(since, sinceMs);
        return lastFailureMs_;
    }

    ServerProcess server;
    Client pad;
    static constexpr int kSqlTimeoutSeconds = 5;
    int orders_ = 0;
    QStringList returnsKept_, returnsRefused_; // item rows taken back, by the outcome the pad heard
    qint64 longestWaitMs_ = 0;                 // the longest the pad waited for its next answer
    QStringList kept_;                         // orders answered without a failure
    QStringList refused_;                      // orders answered with "12"
    qint64 lastFailureMs_ = -1;
    bool padLost_ = false; // a turn went unanswered: no use going on
    PostgresControl postgres_;
};

TEST_F(DatabaseRestart, ServiceResumesAfterARestartAndAnOutageWithNothingLostOrDoubled) {
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(turnsFor(1000, clock), -1) << "every turn succeeds before the restart";

    // Restarted while the pad goes on.
    postgres_.begin(QStringLiteral("restart -m fast"));
    while (!postgres_.finished() && clock.elapsed() < 120000)
        turn(clock, 0);
    ASSERT_EQ(postgres_.result(), QString());
    QElapsedTimer afterRestart;
    afterRestart.start();
    const qint64 lastFailure = turnsFor(6000, afterRestart);
    EXPECT_LT(lastFailure, 3000) << "turns fail " << lastFailure << " ms after the restart";

    // Down for a while: every request is answered with its failure.
    pgCtl(QStringLiteral("stop -m fast"));
    const int keptBefore = static_cast<int>(kept_.size());
    QElapsedTimer down;
    down.start();
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(turn(down, 0));
    EXPECT_EQ(kept_.size(), keptBefore) << "no order is taken while the database is down";
    // A pad that comes in meanwhile logs in; its commands wait for the database.
    Client late;
    ASSERT_TRUE(late.connectTo(server.port()));
    EXPECT_TRUE(late.login());
    const QString refused = late.request(QStringLiteral("QV35SERVER00UPDATE xxPARAM SET ParamName = 'd'"));
    EXPECT_TRUE(refused.startsWith(QStringLiteral("QV35SERVER")) && refused.mid(10, 2) != u"00")
        << refused.toStdString();
    pgCtl(QStringLiteral("start"));
    QElapsedTimer afterStart;
    afterStart.start();
    EXPECT_LT(turnsFor(6000, afterStart), 3000);
    EXPECT_EQ(late.request(QStringLiteral("QV35SERVER00UPDATE xxPARAM SET ParamName = 'd'")),
              QStringLiteral("QV35SERVER00000001"));

    // Every order answered without a failure is stored once; none that was
    // refused is; every stored order's ticket printed once.
    const QString r = pad.request(QStringLiteral("QV35SELECT00SELECT ItemName FROM ORDERI ORDER BY RNo"));
    ASSERT_TRUE(r.startsWith(QStringLiteral("QV35SELECT00000000"))) << r.toStdString();
    QStringList stored = r.mid(18).split(u';');
    stored = stored.mid(1, stored.size() - 2);
    EXPECT_EQ(stored, kept_);
    EXPECT_FALSE(refused_.isEmpty()) << "the outage refused orders";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QByteArray printed = readFile(ticketFile());
            return std::all_of(kept_.begin(), kept_.end(),
                               [&](const QString& dish) { return printed.contains(toBig5(dish)); });
        },
        60000))
        << "every kept order's ticket printed: "
        << pad.request(QStringLiteral(
                           "QV35SELECT00SELECT JobState, COUNT(*) AS n FROM PRINTJOB GROUP BY JobState"))
               .toStdString()
        << " printed bytes " << readFile(ticketFile()).size();
    const QByteArray printed = readFile(ticketFile());
    for (const QString& dish : kept_)
        EXPECT_EQ(printed.count(toBig5(dish)), 1) << dish.toStdString();

    // The main link was lost twice and came back twice, each told once.
    EXPECT_TRUE(server.waitForOutput(QStringLiteral("database link back (main"), 2));
    const QString log = server.output();
    EXPECT_EQ(log.count(QStringLiteral("database link lost (main")), 2) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("database link back (main")), 2);
    // One entry per link and loss, not one per request: the server holds at
    // most nine links (main, menu, the spooler's, three read-only workers'
    // on the two databases), each lost twice here, while some hundred
    // requests met the outages.
    const QString errors = fromBig5(server.homeFile(QStringLiteral("tcpsrv.ERR")));
    const qsizetype linkEntries = errors.count(QStringLiteral("處理程序: (ConnectADO)"));
    EXPECT_GE(linkEntries, 2);
    EXPECT_LE(linkEntries, 18) << errors.toStdString();
}

// The journal's rows of an order request: its state, by the dish of an
// order or the item row of a return.
QHash<QString, QString> journalStates(const QString& home) {
    QHash<QString, QString> states;
    {
        QSqlDatabase journal =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("journal"));
        journal.setDatabaseName(home + QStringLiteral("/intake.db"));
        if (journal.open()) {
            QSqlQuery q(journal);
            q.exec(QStringLiteral("SELECT command, data, state FROM intake"));
            while (q.next()) {
                const QString data = q.value(1).toString();
                const QString key = q.value(0).toString() == u"ORDERB"
                                        ? data.section(u';', 1).section(u'\t', 2, 2)
                                        : data.section(u'\t', 0, 0);
                states.insert(key, q.value(2).toString());
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("journal"));
    return states;
}

// Orders and returns met by the restart fail with their envelopes after
// their acknowledgements, never waiting past the statement time, and the
// journal marks them failed; the main link, the spooler's and the read-only
// workers' come back without a restart of the server.
TEST_F(DatabaseRestart, RequestsMetByARestartFailInTimeAndTheJournalSaysSo) {
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(turnsFor(1000, clock), -1) << "every turn succeeds before the restart";
    const QString rows = pad.request(QStringLiteral("QV35SELECT00SELECT RNo FROM ORDERI ORDER BY RNo"));
    ASSERT_TRUE(rows.startsWith(QStringLiteral("QV35SELECT00000000"))) << rows.toStdString();
    QStringList toReturn = rows.mid(18).split(u';');
    toReturn = toReturn.mid(1, toReturn.size() - 2);
    ASSERT_FALSE(toReturn.isEmpty());

    longestWaitMs_ = 0;
    postgres_.begin(QStringLiteral("restart -m fast"));
    while (!postgres_.finished() && clock.elapsed() < 120000 && !padLost_)
        turn(clock, 0, toReturn.isEmpty() ? QString() : toReturn.takeFirst());
    ASSERT_EQ(postgres_.result(), QString());
    EXPECT_LE(longestWaitMs_, kSqlTimeoutSeconds * 1000) << "a request waited past the statement time";
    QElapsedTimer afterRestart;
    afterRestart.start();
    EXPECT_LT(turnsFor(6000, afterRestart), 3000);
    EXPECT_FALSE(refused_.isEmpty() && returnsRefused_.isEmpty()) << "the restart met no request";

    // What the pad heard is what the database holds and the journal says.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !journalStates(server.home()).values().contains(QStringLiteral("received")); }, 10000));
    const QHash<QString, QString> journal = journalStates(server.home());
    for (const QString& dish : kept_)
        EXPECT_EQ(journal.value(dish), QStringLiteral("stored")) << dish.toStdString();
    for (const QString& dish : refused_)
        EXPECT_EQ(journal.value(dish), QStringLiteral("failed")) << dish.toStdString();
    for (const QString& rno : returnsKept_)
        EXPECT_EQ(journal.value(rno), QStringLiteral("stored")) << rno.toStdString();
    for (const QString& rno : returnsRefused_)
        EXPECT_EQ(journal.value(rno), QStringLiteral("failed")) << rno.toStdString();
    const QString marks =
        pad.request(QStringLiteral("QV35SELECT00SELECT RNo FROM ORDERI WHERE DelMark = '1' ORDER BY RNo"));
    QStringList returned = marks.mid(18).split(u';');
    returned = returned.mid(1, returned.size() - 2);
    EXPECT_EQ(returned, returnsKept_);

    // The spooler's link is back: every kept order's ticket printed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QByteArray printed = readFile(ticketFile());
            return std::all_of(kept_.begin(), kept_.end(),
                               [&](const QString& dish) { return printed.contains(toBig5(dish)); });
        },
        60000));
    // Each link that was lost told so once and comes back at its next use:
    // the read-only workers take turns, so the pads' queries reach each one.
    static const QRegularExpression lost(QStringLiteral("database link lost \\(([^,)]+)"));
    const auto linksNotBack = [&] {
        const QString log = server.output();
        QSet<QString> links;
        for (auto it = lost.globalMatch(log); it.hasNext();)
            links.insert(it.next().captured(1));
        QStringList notBack;
        for (const QString& link : links)
            if (log.count(QStringLiteral("database link lost (") + link) !=
                log.count(QStringLiteral("database link back (") + link))
                notBack << link;
        return notBack;
    };
    EXPECT_TRUE(server.waitForOutput(QStringLiteral("database link lost (main")));
    std::array<Client, 4> pads;
    for (Client& p : pads)
        ASSERT_TRUE(p.connectTo(server.port()) && p.login());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (Client& p : pads) {
                p.send(QStringLiteral("QV35SELECT00SELECT COUNT(*) AS n FROM ORDERI"));
                p.send(QStringLiteral("QV35DLMENU00"));
                p.send(QStringLiteral("QV35ECHOSV00"));
            }
            for (Client& p : pads)
                for (QByteArray m = p.readReply(10000); !m.isEmpty() && !m.startsWith("QV35ECHOSV");)
                    m = p.readReply(10000);
            return linksNotBack().isEmpty();
        },
        20000))
        << linksNotBack().join(u',').toStdString();
}

} // namespace
