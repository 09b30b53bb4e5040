#include "base/UserSettings.h"
#include "db/DbConnection.h"
#include "db/PrintJobTable.h"
#include "db/SqlArgs.h"
#include "printing/escpos/JobDocument.h"
#include "printing/spool/PrintTest.h"
#include "support/ServerProcess.h"
#include "support/ShopDbTest.h"
#include "support/TestJobs.h"
#include "text/Big5.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

const QString kServerId = QStringLiteral("till-1");

quint16 unusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return probe.serverPort();
}

// A network printer that never answers status requests and keeps every
// connection's bytes.
class QuietPrinter {
public:
    bool listen(quint16 port) {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = server_.nextPendingConnection()) {
                received.append(QByteArray());
                const qsizetype index = received.size() - 1;
                QObject::connect(peer, &QTcpSocket::readyRead,
                                 [this, peer, index] { received[index] += peer->readAll(); });
            }
        });
        return server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), port);
    }
    int count(const QByteArray& text) const {
        int n = 0;
        for (const QByteArray& bytes : received)
            n += static_cast<int>(bytes.count(text));
        return n;
    }
    QList<QByteArray> received;

private:
    QTcpServer server_;
};

TEST(SpoolerServer, PrinterDownKeepsTheServiceAnsweringAndJobsSurviveAKill) {
    ServerProcess server;
    const quint16 printerPort = unusedPort();
    server.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT1"),
                  QStringLiteral("tcp://127.0.0.1:%1").arg(printerPort));
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("ServerId"), kServerId);
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("PrintAlertSeconds"), QStringLiteral("1"));
    ASSERT_TRUE(server.start());

    // print-test while the server runs: the page is queued for its spooler,
    // and the command says so in time instead of hanging.
    QProcess printTest;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), server.configHome());
    printTest.setProcessEnvironment(env);
    printTest.start(QStringLiteral(TCPSRV_BIN), {QStringLiteral("--home"), server.home(),
                                                 QStringLiteral("print-test"), QStringLiteral("LPT1")});

    // A second job, as another program of the shop would leave it.
    ASSERT_NE(
        queueTestJob(server.home(), kServerId, composeTestTicket(QStringLiteral("LPT1")).toStoredText()), 0);

    // The printer is down: the operator is told, and terminals are served.
    ASSERT_TRUE(server.waitForError(QStringLiteral("is not printing"), 20000))
        << server.errors().toStdString();
    Client terminal;
    ASSERT_TRUE(terminal.connectTo(server.port()));
    ASSERT_TRUE(terminal.login());
    EXPECT_TRUE(
        terminal.request(QStringLiteral("QV35ECHOSV00"), 1000).startsWith(QStringLiteral("QV35ECHOSV00")));

    ASSERT_TRUE(printTest.waitForFinished(20000));
    EXPECT_EQ(printTest.exitCode(), 3) << printTest.readAllStandardError().toStdString();
    const QString report = QString::fromUtf8(printTest.readAllStandardOutput());
    EXPECT_TRUE(report.contains(QStringLiteral("queued as job "))) << report.toStdString();

    // A hard kill with both jobs queued; they print after the restart, once each.
    server.process().kill();
    ASSERT_TRUE(server.process().waitForFinished(5000));
    QuietPrinter printer;
    ASSERT_TRUE(printer.listen(printerPort));
    ASSERT_TRUE(server.start());
    const QByteArray page = toBig5(QStringLiteral("中文測試"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.count(page) == 2; }, 20000));
    QProcess jobs;
    jobs.setProcessEnvironment(env);
    jobs.start(QStringLiteral(TCPSRV_BIN), {QStringLiteral("--home"), server.home(), QStringLiteral("jobs")});
    ASSERT_TRUE(jobs.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(jobs.readAllStandardOutput()), QStringLiteral("no print jobs waiting\n"));
    EXPECT_EQ(printer.count(page), 2);
    EXPECT_TRUE(server.stop());
}

// LPT1 is down; its jobs move to its backup LPT2, which is down too when
// the server is killed. After the restart each ticket comes out once, on
// LPT2, with the line naming LPT1; the operator commands show the way.
TEST(SpoolerServer, KilledInTheMiddleOfAFailoverDeliversEveryTicketOnceAfterTheRestart) {
    ServerProcess server;
    const quint16 backupPort = unusedPort();
    server.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT1"),
                  QStringLiteral("tcp://127.0.0.1:%1").arg(unusedPort()));
    server.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT2"),
                  QStringLiteral("tcp://127.0.0.1:%1").arg(backupPort));
    server.setIni(QStringLiteral("BACKUP"), QStringLiteral("LPT1"), QStringLiteral("LPT2"));
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("ServerId"), kServerId);
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("PrintFailoverSeconds"), QStringLiteral("1"));
    ASSERT_TRUE(server.start());

    DbConnection db;
    OpError error;
    ASSERT_TRUE(db.open(
        QStringLiteral("Provider=SQLite;Data Source=") + server.home() + QStringLiteral("/shop.db"), &error))
        << error.description.toStdString();
    ASSERT_TRUE(ensurePrintJobTable(db, &error)) << error.description.toStdString();
    auto addTicket = [&] {
        PrintJob job;
        job.printer = QStringLiteral("LPT1");
        job.kind = QStringLiteral("Test");
        job.serverId = kServerId;
        job.document = composeTestTicket(QStringLiteral("LPT1")).toStoredText();
        EXPECT_TRUE(insertPrintJob(db, job, &error)) << error.description.toStdString();
        return job.id;
    };
    constexpr int kTickets = 4;
    for (int i = 0; i < kTickets; ++i)
        addTicket();
    ASSERT_TRUE(server.waitForError(QStringLiteral("its jobs go to LPT2"), 20000))
        << server.errors().toStdString();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), server.configHome());
    auto tcpsrv = [&](const QString& verb) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TCPSRV_BIN), {QStringLiteral("--home"), server.home(), verb});
        EXPECT_TRUE(p.waitForFinished(20000));
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString printers = tcpsrv(QStringLiteral("printers"));
    EXPECT_TRUE(printers.contains(QStringLiteral("LPT1 -> LPT2: jobs go to LPT2 (LPT1 not taking jobs)")))
        << printers.toStdString();
    const QString jobs = tcpsrv(QStringLiteral("jobs"));
    EXPECT_EQ(jobs.count(QStringLiteral("LPT2 (backup of LPT1)")), kTickets) << jobs.toStdString();

    server.process().kill();
    ASSERT_TRUE(server.process().waitForFinished(5000));
    QuietPrinter backup;
    ASSERT_TRUE(backup.listen(backupPort));
    ASSERT_TRUE(server.start());
    const qint64 afterRestart = addTicket(); // LPT1 is still down: passed over again
    const QByteArray ticket = toBig5(QStringLiteral("中文測試"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return backup.count(ticket) == kTickets + 1; }, 30000));
    EXPECT_EQ(tcpsrv(QStringLiteral("jobs")), QStringLiteral("no print jobs waiting\n"));
    EXPECT_EQ(backup.count(ticket), kTickets + 1);
    EXPECT_EQ(backup.count(toBig5(QStringLiteral("**備援列印 原印表機: LPT1**"))), kTickets + 1);
    PrintJob last;
    ASSERT_TRUE(readPrintJob(db, afterRestart, &last, &error));
    EXPECT_EQ(last.printer, QStringLiteral("LPT2"));
    EXPECT_EQ(last.origPrinter, QStringLiteral("LPT1"));
    db.close();
    EXPECT_TRUE(server.stop());
}

// A kitchen printer on loopback that never answers status requests and
// keeps each connection's bytes (the status requests left out). Told to,
// it holds its next connection once the job's first bytes came: it reads
// no more, and its receive buffer is the smallest there is, so the rest of
// a ticket of a few kilobytes stays on its way.
class HoldingPrinter {
public:
    ~HoldingPrinter() {
        if (fd_ >= 0 && !server_.isListening()) ::close(fd_);
    }
    bool listen() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return false;
        const int smallest = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        port_ = ntohs(address.sin_port);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = server_.nextPendingConnection()) {
                received.append(QByteArray());
                const qsizetype index = received.size() - 1;
                if (holdNext_) {
                    holdNext_ = false;
                    held = index;
                    peer->setReadBufferSize(16); // what it does not read stays in the kernel
                }
                QObject::connect(peer, &QTcpSocket::readyRead, [this, peer, index] { take(peer, index); });
            }
        });
        return server_.setSocketDescriptor(fd_);
    }
    quint16 port() const { return port_; }
    void holdNextJob() { holdNext_ = true; }
    // The held connection has had the first bytes of its job.
    bool holding() const { return held >= 0 && !received[held].isEmpty(); }

    QList<QByteArray> received;
    qsizetype held = -1;

private:
    void take(QTcpSocket* peer, qsizetype index) {
        if (index == held && !received[index].isEmpty()) return;
        QByteArray& got = received[index];
        got += peer->readAll();
        while (got.startsWith(QByteArray("\x10\x04\x01", 3)))
            got.remove(0, 3);
    }

    int fd_ = -1;
    quint16 port_ = 0;
    bool holdNext_ = false;
    QTcpServer server_;
};

// An order of several dishes at one table, all for the kitchen.
QString dishesOrder(const QString& table, int tblNo, const QStringList& dishes) {
    QString order = oneDishOrder(table, tblNo, dishes.first()).section(u';', 0, 0);
    for (const QString& dish : dishes)
        order += u';' + oneDishOrder(table, tblNo, dish).section(u';', 1);
    return order;
}

// The server is killed while a kitchen ticket is on its way to a network
// printer. After the restart that ticket comes out again, with the resent
// line above the heading of each of its tickets; the ticket printed before
// and the one ordered after come out once, without it.
class ResentTicketServer : public ::testing::TestWithParam<DbEngine> {
protected:
    void SetUp() override {
        if (GetParam() == DbEngine::PostgreSQL && qEnvironmentVariable("TCPSRV_TEST_PG").isEmpty())
            GTEST_SKIP() << "TCPSRV_TEST_PG is not set";
        QString why;
        ASSERT_TRUE(useShopOn(server, GetParam(), QStringLiteral("tcpsrv_resent_pg"), &shop_, &why))
            << why.toStdString();
        ASSERT_TRUE(printer.listen());
        server.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT1"),
                      QStringLiteral("tcp://127.0.0.1:%1").arg(printer.port()));
        server.setIni(QStringLiteral("PARAM"), QStringLiteral("ServerId"), kServerId);
        UserSettings store(server.configHome() + QStringLiteral("/tcpsrv/user-settings.ini"));
        const std::pair<const char*, const char*> settings[] = {
            {"KPrinterType", "LPT1"}, {"KPrintList", "Y"}, {"KPrintItem", "Y"}};
        for (const auto& [key, value] : settings)
            ASSERT_TRUE(store.save(QStringLiteral("ZE3"), QStringLiteral("KP"), QLatin1String(key),
                                   QLatin1String(value)));
    }

    // The kitchen ticket job of a table's order: its state and its flag.
    PrintJob ticketOf(const QString& table) {
        PrintJob job;
        DbConnection db;
        OpError error;
        if (!db.open(shop_, &error)) {
            ADD_FAILURE() << error.description.toStdString();
            return job;
        }
        DbResult r = db.executeBound(QStringLiteral("SELECT JobID FROM PRINTJOB WHERE OrderPID LIKE ?"),
                                     {sqlText(table + QStringLiteral("-%"))});
        if (r.next()) {
            const qint64 id = r.value(0).toLongLong();
            r.close();
            if (!readPrintJob(db, id, &job, &error, false)) ADD_FAILURE() << error.description.toStdString();
        }
        return job;
    }
    bool order(Client& pad, const QString& table, int tblNo, const QStringList& dishes) {
        pad.send(dishesOrder(table, tblNo, dishes));
        return !pad.readReply(10000).isEmpty(); // the acknowledgement
    }
    bool done(const QString& table) {
        return QTest::qWaitFor([&] { return ticketOf(table).state == PrintJobState::Done; }, 30000);
    }

    ServerProcess server;
    HoldingPrinter printer;
    QString shop_;
};

TEST_P(ResentTicketServer, TheTicketOnItsWayWhenTheServerDiedSaysSoWhenItComesOutAgain) {
    ASSERT_TRUE(server.start());
    Client pad;
    ASSERT_TRUE(pad.connectTo(server.port()) && pad.login());
    ASSERT_TRUE(order(pad, QStringLiteral("TA"), 5, {QStringLiteral("早餐A")}));
    ASSERT_TRUE(done(QStringLiteral("TA")));

    printer.holdNextJob();
    QStringList dishes;
    for (int i = 1; i <= 12; ++i)
        dishes << QStringLiteral("牛肉麵B%1").arg(i, 2, 10, QLatin1Char('0'));
    ASSERT_TRUE(order(pad, QStringLiteral("TB"), 5, dishes));
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.holding(); }, 30000));
    const PrintJob onItsWay = ticketOf(QStringLiteral("TB"));
    EXPECT_EQ(onItsWay.state, PrintJobState::Printing);
    EXPECT_TRUE(onItsWay.mayBePrinted) << "on the disk before its first bytes left";
    server.process().kill();
    ASSERT_TRUE(server.process().waitForFinished(5000));

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(done(QStringLiteral("TB")));
    Client pad2;
    ASSERT_TRUE(pad2.connectTo(server.port()) && pad2.login());
    ASSERT_TRUE(order(pad2, QStringLiteral("TC"), 5, {QStringLiteral("早餐C")}));
    ASSERT_TRUE(done(QStringLiteral("TC")));
    const QByteArray cut("\x1b\x69\x01", 3);
    const QByteArray resent =
        QByteArray("\x1b\x21\x00\x1c\x21\x00", 6) + toBig5(QStringLiteral("**重送 可能已出單**")) + "\r\n";
    const QByteArray jobStart("\x1b\x40\x1b\x61\x00", 5);
    // Each connection whole: A, B cut short, B again, C.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return printer.received.size() == 4 && printer.received[2].count(cut) == 13 &&
                   printer.received[3].count(cut) == 2;
        },
        10000))
        << printer.received.size();
    ASSERT_EQ(printer.held, 1);
    const QByteArray& a = printer.received[0];
    const QByteArray& cutShort = printer.received[1];
    const QByteArray& again = printer.received[2];
    const QByteArray& c = printer.received[3];
    EXPECT_TRUE(a.startsWith(jobStart + QByteArray("\x1b\x21\x20", 3))) << "a first delivery has no line";
    EXPECT_TRUE(cutShort.startsWith(jobStart.left(2)))
        << "the job had begun: " << cutShort.toHex().toStdString();
    EXPECT_LT(cutShort.count(cut), 13) << "the kill came before the job was through";
    EXPECT_TRUE(again.startsWith(jobStart + resent));
    EXPECT_EQ(again.count(resent), 13) << "above the list and each of the 12 item tickets";
    EXPECT_EQ(again.count(toBig5(QStringLiteral("牛肉麵B12"))), 2);
    for (const QByteArray* once : {&a, &cutShort, &c})
        EXPECT_FALSE(once->contains(toBig5(QStringLiteral("重送"))));
    // Printed once each: on the list and on the dish's own ticket.
    EXPECT_EQ(a.count(toBig5(QStringLiteral("早餐A"))), 2);
    EXPECT_EQ(c.count(toBig5(QStringLiteral("早餐C"))), 2);
    for (const QByteArray* other : {&cutShort, &again})
        EXPECT_FALSE(other->contains(toBig5(QStringLiteral("早餐"))));
    EXPECT_TRUE(server.stop());
}

INSTANTIATE_TEST_SUITE_P(Engines, ResentTicketServer,
                         ::testing::Values(DbEngine::SQLite, DbEngine::PostgreSQL), engineName);

} // namespace
