#include "db/DbConnection.h"
#include "db/PrintJobTable.h"
#include "printing/escpos/JobDocument.h"
#include "printing/spool/PrintTest.h"
#include "support/ServerProcess.h"
#include "support/TestJobs.h"
#include "text/Big5.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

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

} // namespace
