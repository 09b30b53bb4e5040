/*
 * Drives Service start and stop in-process against a demo home built in the test folder, the way
 * the console buttons do. SetUp picks a free local port and writes it, with a client limit, into
 * the ServiceContext's console state before any Service exists. Each test then builds the Service
 * from that context. connectClient waits for the listener's connectionsChanged signal, so
 * state.Connections is already updated when it returns. The tests cover closing and reopening the
 * listening port, the shutdown log entries, the database host taken from the data source, and the
 * xxPARAM values read again at each start.
 */
#include "server/Service.h"
#include "base/Ini.h"
#include "logs/LogHub.h"
#include "protocol/ConnectionListener.h"
#include "protocol/ServiceContext.h"
#include "server/DemoHome.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

using namespace tcpsrv;
using tcpsrv::test::ConsoleTestHome;

namespace {

// The start and stop of service driven in-process, as the console buttons do.
class ServiceTest : public ConsoleTestHome {
protected:
    // The probe listens on port 0 so the OS picks a free port. The probe is destroyed when SetUp
    // returns, which frees that port for the service to bind.
    void SetUp() override {
        ConsoleTestHome::SetUp();
        QString why;
        // createDemoHome fills the test folder with the files the service opens. On failure, why
        // holds the reason printed by the assertion.
        ASSERT_TRUE(createDemoHome(folder(), &why)) << why.toStdString();
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        state.ListenPort = QString::number(port);
        // Four slots leave room for the two clients the first test connects at once.
        state.MaxClients = 4;
    }
    // Connects a client and lets the service accept it.
    bool connectClient(QTcpSocket& s) {
        s.connectToHost(QHostAddress::LocalHost, port);
        if (!s.waitForConnected(3000)) return false;
        // The service accepts the client from the event loop, and that loop only runs inside
        // wait(). Creating the spy first means the signal cannot be missed. wait() returns false
        // if connectionsChanged has not fired within 3 s.
        QSignalSpy changed(&service->listener(), &ConnectionListener::connectionsChanged);
        return changed.wait(3000);
    }

    ServiceContext context;
    // state is a reference into context, so what SetUp writes here is what the Service reads when
    // it is built from context.
    ConsoleState& state = context.console;
    // Left empty in SetUp so each test creates the Service only after the port and client limit
    // are set.
    std::unique_ptr<Service> service;
    quint16 port = 0;
};

TEST_F(ServiceTest, StopClosesEverySlotSilentlyAndStartOpensAgain) {
    service = std::make_unique<Service>(context);
    ASSERT_TRUE(service->start());
    EXPECT_TRUE(context.db.main.isOpen());
    EXPECT_EQ(state.DbHost, processSettings().ComputerName); // a local file: this machine

    QTcpSocket a, b;
    ASSERT_TRUE(connectClient(a));
    ASSERT_TRUE(connectClient(b));
    EXPECT_EQ(state.Connections, 2);

    // Spying before stop() captures every LogHub entry stop writes. In each entry, argument 1 is
    // the kind and argument 2 is the text, as checked below.
    QSignalSpy shutdown(&LogHub::instance(), &LogHub::activityAdded);
    service->stop();
    EXPECT_EQ(state.Connections, 0);
    EXPECT_FALSE(service->isRunning());
    // A client either has already seen the close or must see it within 3 s.
    EXPECT_TRUE(a.state() == QAbstractSocket::UnconnectedState || a.waitForDisconnected(3000));
    EXPECT_TRUE(b.state() == QAbstractSocket::UnconnectedState || b.waitForDisconnected(3000));
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, port);
    // The listening socket is closed by stop(), so a new connection to the same port fails.
    EXPECT_FALSE(refused.waitForConnected(1000));
    // One "ShutDown" entry and no "Connection closed" for the slots closed from here.
    ASSERT_GE(shutdown.size(), 1);
    int closedEntries = 0;
    for (const auto& entry : shutdown)
        closedEntries += entry[2].toString() == QLatin1String("Connection closed");
    EXPECT_EQ(closedEntries, 0);
    EXPECT_EQ(shutdown.last()[1].toString(), QStringLiteral("ShutDown"));
    EXPECT_EQ(shutdown.last()[2].toString(), QStringLiteral("*** Server ShutDown ***"));

    // The same Service object starts again on the same port, and a new client is counted from
    // zero.
    ASSERT_TRUE(service->start());
    QTcpSocket c;
    ASSERT_TRUE(connectClient(c));
    EXPECT_EQ(state.Connections, 1);
}

TEST_F(ServiceTest, DatabaseHostComesFromTheDataSource) {
    // The data source is a UNC path whose server part, DBSRV, is what DbHost must report.
    WriteIni(processSettings().IniFile, QStringLiteral("PARAM"), QStringLiteral("GCNT"),
             QStringLiteral("Provider=SQLite;Data Source=\\\\DBSRV\\share\\shop.db"));
    // A copy of the demo database is placed under unc/dbsrv/share in the test folder, so the UNC
    // source has a database behind it and start() can succeed.
    QDir().mkpath(path(QStringLiteral("unc/dbsrv/share")));
    QFile::copy(path(QStringLiteral("shop.db")), path(QStringLiteral("unc/dbsrv/share/shop.db")));
    service = std::make_unique<Service>(context);
    ASSERT_TRUE(service->start());
    EXPECT_EQ(state.DbHost, QStringLiteral("DBSRV"));
}

TEST_F(ServiceTest, BusinessDateAndAmountSwitchAreReadAtStart) {
    service = std::make_unique<Service>(context);
    ASSERT_TRUE(service->start());
    EXPECT_EQ(context.day.OpDate, QString()); // the demo leaves OPDATE unset
    EXPECT_EQ(context.day.PrintOrderNoAmt, QStringLiteral("N"));
    // The service is stopped before xxPARAM is changed, so the next start() reads the new rows.
    service->stop();
    context.db.main.execute(
        QStringLiteral("DELETE FROM xxPARAM WHERE ParamID IN ('OPDATE', 'PrintOrderNoAmt')"));
    context.db.main.execute(
        QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('OPDATE', '2024/1/5')"));
    context.db.main.execute(
        QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('PrintOrderNoAmt', 'y')"));
    ASSERT_TRUE(service->start());
    // The stored date, with a single-digit month and day, comes back with both padded to two
    // digits.
    EXPECT_EQ(context.day.OpDate, QStringLiteral("2024/01/05"));
    // A lower-case 'y' is read back as upper-case.
    EXPECT_EQ(context.day.PrintOrderNoAmt, QStringLiteral("Y"));
}

} // namespace
