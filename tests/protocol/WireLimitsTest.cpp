#include "support/ServerProcess.h"
#include "text/Big5.h"

#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

const QString kAccepted = QStringLiteral("接受連線:(");

QString errorLog(const ServerProcess& server) {
    return fromBig5(server.homeFile(QStringLiteral("tcpsrv.ERR")));
}

TEST(WireLimits, ConnectionsThatNeverLogInAreClosedAndANewTerminalGetsIn) {
    ServerProcess server;
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("LoginTimeoutSeconds"), QStringLiteral("2"));
    // Every slot is held from one address here: no cap on the connections it has not logged in.
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("MaxPendingPerAddress"), QStringLiteral("0"));
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 32; ++i) {
        idle.push_back(std::make_unique<Client>());
        ASSERT_TRUE(idle.back()->connectTo(server.port()));
    }
    ASSERT_TRUE(server.waitForOutput(kAccepted, 33)); // start() took one and closed it

    // While every slot is held, terminals are refused; the refusals of one
    // address are logged once.
    for (int i = 0; i < 3; ++i) {
        Client extra;
        ASSERT_TRUE(extra.connectTo(server.port()));
        EXPECT_TRUE(extra.waitClosed());
    }
    for (auto& c : idle)
        EXPECT_TRUE(c->waitClosed(15000));
    Client late;
    ASSERT_TRUE(late.connectTo(server.port()));
    EXPECT_TRUE(late.login());
    EXPECT_TRUE(server.waitForOutput(QStringLiteral("登入逾時, 中斷連線"), 32));
    EXPECT_EQ(server.output().count(QStringLiteral("超過最大連線數, 拒絕連線要求")), 1);
}

const QString kPendingCapped = QStringLiteral("未登入連線超過%1個, 關閉最早的連線");
const QHostAddress kOtherAddress(QStringLiteral("127.0.0.2"));

// Connections from 127.0.0.1 that never log in, on a thread of their own so
// they keep pressing while the test waits: each sends a byte now and then,
// and one the server closes is opened again at once.
class SlowConnections {
public:
    SlowConnections(quint16 port, int count) : port_(port) {
        home_ = new QObject;
        home_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, home_, &QObject::deleteLater);
        thread_.start();
        QMetaObject::invokeMethod(home_, [this, count] {
            for (int i = 0; i < count; ++i)
                open();
            auto* tick = new QTimer(home_);
            QObject::connect(tick, &QTimer::timeout, home_, [this] {
                for (QTcpSocket* s : home_->findChildren<QTcpSocket*>())
                    if (s->state() == QAbstractSocket::ConnectedState) s->write("Q", 1);
            });
            tick->start(500);
        });
    }
    ~SlowConnections() {
        stopping_ = true;
        thread_.quit();
        thread_.wait();
    }
    // Connections the server closed so far.
    int closed() const { return closed_; }

private:
    void open() {
        auto* s = new QTcpSocket(home_);
        QObject::connect(s, &QTcpSocket::connected, s, [s] { s->write("Q", 1); });
        QObject::connect(s, &QTcpSocket::disconnected, home_, [this, s] {
            ++closed_;
            s->deleteLater();
            if (!stopping_) open();
        });
        s->connectToHost(QHostAddress::LocalHost, port_);
    }

    quint16 port_;
    QThread thread_;
    QObject* home_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> closed_{0};
};

// The cap on connections that have not logged in counts per address: the
// oldest of that address goes, its logged-in pads and other addresses stay.
TEST(WireLimits, ConnectionsNotLoggedInAreCappedPerAddress) {
    ServerProcess server;
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("MaxPendingPerAddress"), QStringLiteral("2"));
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    Client pad, other;
    ASSERT_TRUE(pad.connectTo(server.port()) && pad.login());
    ASSERT_TRUE(other.connectTo(server.port(), 5000, kOtherAddress));
    std::vector<std::unique_ptr<Client>> pending;
    for (int i = 0; i < 3; ++i) {
        pending.push_back(std::make_unique<Client>());
        ASSERT_TRUE(pending.back()->connectTo(server.port()));
    }
    // The third from 127.0.0.1 closed the first; the second and third are served.
    EXPECT_TRUE(pending[0]->waitClosed());
    EXPECT_TRUE(pending[1]->login());
    EXPECT_TRUE(pending[2]->login());
    // Those two count no more: two new ones fit, a third closes the older of them.
    for (int i = 0; i < 3; ++i) {
        pending.push_back(std::make_unique<Client>());
        ASSERT_TRUE(pending.back()->connectTo(server.port()));
    }
    EXPECT_TRUE(pending[3]->waitClosed());
    EXPECT_TRUE(pending[4]->login());
    EXPECT_TRUE(pending[5]->login());
    EXPECT_EQ(pad.request(QStringLiteral("QV35ECHOSV00")), QStringLiteral("QV35ECHOSV00000000127.0.0.1"));
    EXPECT_TRUE(other.login());
    EXPECT_EQ(other.request(QStringLiteral("QV35ECHOSV00")), QStringLiteral("QV35ECHOSV00000000127.0.0.2"));
    // One activity line per address per minute, however many were closed
    // (read once every connection's line is in: the probe of start() and eight).
    ASSERT_TRUE(server.waitForOutput(kAccepted, 9));
    EXPECT_EQ(server.output().count(kPendingCapped.arg(2)), 1) << server.output().toStdString();
}

// 50 connections from one address press without end (each sends a byte now
// and then, and is opened again as soon as it is closed); new terminals from
// another address all get in and are served meanwhile, and pads logged in
// from the pressing address keep their connections.
TEST(WireLimits, SlowConnectionsFromOneAddressLeaveTheSlotsToNewTerminals) {
    ServerProcess server; // 32 slots, at most 4 not logged in per address
    // Every line kept, however fast they come, while the test waits on its clients.
    server.setOutputFile(server.home() + QStringLiteral("/stdout.txt"));
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    std::vector<std::unique_ptr<Client>> pads;
    for (int i = 0; i < 5; ++i) {
        pads.push_back(std::make_unique<Client>());
        ASSERT_TRUE(pads.back()->connectTo(server.port()) && pads.back()->login());
    }
    SlowConnections slow(server.port(), 50);
    // The cap is at work: each of the 50 was closed at least about once.
    ASSERT_TRUE(server.waitForOutput(kPendingCapped.arg(4)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.closed() >= 50; }, 30000));

    const int closedBefore = slow.closed();
    std::vector<std::unique_ptr<Client>> terminals;
    for (int i = 0; i < 10; ++i) {
        terminals.push_back(std::make_unique<Client>());
        ASSERT_TRUE(terminals.back()->connectTo(server.port(), 5000, kOtherAddress)) << i;
        ASSERT_TRUE(terminals.back()->login()) << i;
        // The echo names the address the server saw: each terminal is one of its own.
        EXPECT_EQ(terminals.back()->request(QStringLiteral("QV35ECHOSV00")),
                  QStringLiteral("QV35ECHOSV00000000127.0.0.2"))
            << i;
    }
    // The pressure went on while they came in, and all ten are still served
    // together with the pads.
    EXPECT_GT(slow.closed(), closedBefore);
    for (auto& c : terminals)
        EXPECT_EQ(c->request(QStringLiteral("QV35ECHOSV00")), QStringLiteral("QV35ECHOSV00000000127.0.0.2"));
    for (auto& c : pads)
        EXPECT_EQ(c->request(QStringLiteral("QV35ECHOSV00")), QStringLiteral("QV35ECHOSV00000000127.0.0.1"));
    // No connection found every slot busy, and the cap's line came once.
    const QString out = server.output();
    EXPECT_FALSE(out.contains(QStringLiteral("超過最大連線數"))) << out.right(3000).toStdString();
    EXPECT_EQ(out.count(kPendingCapped.arg(4)), 1);
}

TEST(WireLimits, AClientThatNeverReadsIsCutWhileOthersAreServed) {
    ServerProcess server;
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    Client other;
    ASSERT_TRUE(other.connectTo(server.port()) && other.login());
    // 3,000 files of long names: one LSFILE reply is about 800 KB.
    const QString folder = server.home() + QStringLiteral("/drives/c/QV35/EXE/");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < 3000; ++i) {
        QFile f(folder + QStringLiteral("%1.TXT").arg(i, 200, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    Client greedy;
    ASSERT_TRUE(greedy.connectTo(server.port()) && greedy.login());
    greedy.socket().setReadBufferSize(1024); // it reads nothing more
    QByteArray requests;
    for (int i = 0; i < 30; ++i)
        requests += QByteArray("QV35LSFILE00\x03", 13); // 24 MB if all were kept
    greedy.sendRaw(requests);

    // The other terminal keeps being answered while the cap cuts the greedy one.
    EXPECT_TRUE(other.request(QStringLiteral("QV35ECHOSV00"), 60000)
                    .startsWith(QStringLiteral("QV35ECHOSV00000000")));
    // Two closes: the probe of start() and the greedy one; the other stays.
    EXPECT_TRUE(server.waitForOutput(QStringLiteral("] Connection closed"), 2, 60000))
        << server.output().toStdString();
    const QString errors = errorLog(server);
    EXPECT_EQ(errors.count(QStringLiteral("(fmTCPSrv_SendData)")), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("超過上限 16777216 bytes")));
    EXPECT_TRUE(
        other.request(QStringLiteral("QV35ECHOSV00")).startsWith(QStringLiteral("QV35ECHOSV00000000")));
}

TEST(WireLimits, PasswordsTheSettingsCannotKeepAreRefused) {
    ServerProcess server;
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    Client c;
    ASSERT_TRUE(c.connectTo(server.port()) && c.login());
    for (const char* data : {"X ab\r\ncd", "X ab\ncd", "X a\tb", "X a\x1b"})
        EXPECT_EQ(c.request(QStringLiteral("QV35UPDPWD00") + QLatin1String(data)),
                  QStringLiteral("QV35UPDPWD26000000密碼不可含控制字元"))
            << data;
    // Nothing changed: the connection is still logged in with the old password.
    EXPECT_EQ(c.request(QStringLiteral("QV35ECHOSV00")), QStringLiteral("QV35ECHOSV00000000127.0.0.1"));
}

TEST(WireLimits, APasswordThatCannotBeSavedDoesNotTakeEffect) {
    ServerProcess server;
    // A folder where the settings file should be: every save fails.
    ASSERT_TRUE(QDir().mkpath(server.configHome() + QStringLiteral("/tcpsrv/user-settings.ini")));
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    Client c;
    ASSERT_TRUE(c.connectTo(server.port()) && c.login());
    EXPECT_EQ(c.request(QStringLiteral("QV35UPDPWD00X newpw")),
              QStringLiteral("QV35UPDPWD26000000無法儲存使用者設定"));
    EXPECT_EQ(c.request(QStringLiteral("QV35ECHOSV00")), QStringLiteral("QV35ECHOSV00000000127.0.0.1"));
    Client d;
    ASSERT_TRUE(d.connectTo(server.port()));
    EXPECT_FALSE(d.login(QStringLiteral("newpw")));
    EXPECT_TRUE(d.login(QStringLiteral("9416")));
}

TEST(WireLimits, AStatementWithLineBreaksLeavesOneWellFormedErrorEntry) {
    ServerProcess server;
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    Client c;
    ASSERT_TRUE(c.connectTo(server.port()) && c.login());
    const QString reply = c.request(QStringLiteral(
        "QV35SERVER00SELECT * FROM \"t\r\n**記錄時間 - 24/01/05, 14:05:09 \r\n處理程序: (forged)\""));
    EXPECT_TRUE(reply.startsWith(QStringLiteral("QV35SERVER07000000"))) << reply.toStdString();
    const QString errors = errorLog(server);
    // One record of six lines; the forged time line sits inside its description.
    EXPECT_TRUE(errors.startsWith(QStringLiteral("**記錄時間"))) << errors.toStdString();
    EXPECT_EQ(errors.count(QStringLiteral("\r\n**記錄時間")), 0);
    EXPECT_EQ(errors.count(QStringLiteral("\r\n")), 6);
    EXPECT_TRUE(errors.contains(QStringLiteral("t\\r\\n**記錄時間")));
}

TEST(WireLimits, SecretsInEveryFormStayOutOfTheDebugLog) {
    ServerProcess server;
    ASSERT_TRUE(server.start({QStringLiteral("--debug")})) << server.output().toStdString();
    Client c;
    ASSERT_TRUE(c.connectTo(server.port()));
    EXPECT_FALSE(c.login(QStringLiteral("Sec0")));
    ASSERT_TRUE(c.login());
    const char* statements[] = {
        "QV35SERVER00UPDATE ID_User SET UserPWD='Sec1' WHERE UserID='nobody'",
        "QV35SERVER04INSERT INTO ID_User (UserID, UserName, UserPWD, GrpID) VALUES ('zz', 'n', 'Sec2', '9')",
        "QV35SERVER00SELECT 'Password=Sec3;' AS x",
        "QV35SERVER00SELECT * FROM \"LoginPWD=Sec4\"",
        "QV35SERVER00SELECT * FROM \"pWd=Sec5\"",
        "QV35SERVER00UPDATE ID_User SET UserPWD = 94165 WHERE 1 = 0",
    };
    for (const char* s : statements)
        EXPECT_FALSE(c.request(QString::fromUtf8(s)).isEmpty()) << s;
    EXPECT_EQ(c.request(QStringLiteral("QV35UPDPWD00X Sec6")),
              QStringLiteral("QV35UPDPWD00000000成功更改密碼"));
    ASSERT_TRUE(c.login(QStringLiteral("Sec6")));
    ASSERT_TRUE(server.waitForOutput(QStringLiteral("GetMSG("), 10));
    EXPECT_TRUE(
        server.output().contains(QStringLiteral("UPDATE ID_User SET UserPWD='***' WHERE UserID='***'")));
    const QString everything = server.output() + server.errors() + errorLog(server) +
                               fromBig5(server.homeFile(QStringLiteral("tcpsrv.LOG")));
    EXPECT_FALSE(everything.contains(QStringLiteral("Sec"))) << everything.toStdString();
    EXPECT_FALSE(everything.contains(QStringLiteral("94165")));
}

TEST(WireLimits, AClosedStdoutCostsLinesNotTheService) {
    ServerProcess server;
    // The server's stdout is a pipe whose reader ends at once.
    QProcess sink;
    server.process().setStandardOutputProcess(&sink);
    const bool started = server.start({QStringLiteral("--debug")}, false);
    sink.start(QStringLiteral("true"));
    ASSERT_TRUE(started) << server.errors().toStdString();
    ASSERT_TRUE(sink.waitForFinished(5000));
    Client c;
    ASSERT_TRUE(c.connectTo(server.port()) && c.login());
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(c.request(QStringLiteral("QV35ECHOSV00")), QStringLiteral("QV35ECHOSV00000000127.0.0.1"))
            << i;
    EXPECT_TRUE(server.waitForError(QStringLiteral("standard output is closed")));
    EXPECT_TRUE(server.stop());
}

TEST(WireLimits, AFullStdoutCostsLinesNotTheService) {
    ServerProcess server;
    ASSERT_TRUE(server.start({QStringLiteral("--debug")})) << server.output().toStdString();
    Client c;
    ASSERT_TRUE(c.connectTo(server.port()) && c.login());
    // Nobody reads the server's stdout meanwhile; every message is logged whole.
    const QString longEcho = QStringLiteral("QV35ECHOSV00") + QString(60000, QLatin1Char('x'));
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ(c.request(longEcho), QStringLiteral("QV35ECHOSV00000000127.0.0.1")) << i;
    EXPECT_TRUE(server.waitForOutput(QStringLiteral("output lines were dropped"), 1, 30000));
}

TEST(WireLimits, BindAddressNarrowsTheListener) {
    {
        ServerProcess server;
        server.setIni(QStringLiteral("PARAM"), QStringLiteral("BindAddress"), QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(server.start()) << server.output().toStdString();
        EXPECT_TRUE(
            server.output().contains(QStringLiteral("Listening to port: %1 (127.0.0.1)").arg(server.port())));
        for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
            if (a.protocol() != QAbstractSocket::IPv4Protocol || a.isLoopback()) continue;
            QTcpSocket outside;
            outside.connectToHost(a, server.port());
            EXPECT_FALSE(outside.waitForConnected(2000)) << a.toString().toStdString();
        }
    }
    {
        ServerProcess server;
        ASSERT_TRUE(server.start()) << server.output().toStdString();
        EXPECT_TRUE(
            server.output().contains(QStringLiteral("Listening to port: %1 (0.0.0.0)").arg(server.port())));
    }
    {
        ServerProcess server;
        server.setIni(QStringLiteral("PARAM"), QStringLiteral("BindAddress"), QStringLiteral("shop-server"));
        ASSERT_TRUE(server.launch());
        EXPECT_TRUE(server.waitForError(QStringLiteral("(cmdStart_Click)")));
        EXPECT_FALSE(server.output().contains(kAccepted));
    }
}

TEST(WireLimits, SettingsTheOldReaderGotWrongAreReadRight) {
    ServerProcess server;
    // 300 characters, the file last: cut at 127 the string would lose it.
    const QString head = QStringLiteral("Provider=SQLite;Comment=");
    const QString tail = QStringLiteral(";Data Source=shop.db");
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNT"),
                  head + QString(300 - head.size() - tail.size(), QLatin1Char('c')) + tail);
    // Numbers no setting can hold: the default, with a warning each.
    server.setIni(QStringLiteral("ECHO"), QStringLiteral("CycleTime"),
                  QStringLiteral("99999999999999999999999"));
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("LoginTimeoutSeconds"),
                  QStringLiteral("99999999999999999999"));
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("MaxPendingBytes"), QStringLiteral("-5"));
    ASSERT_TRUE(server.start()) << server.output().toStdString() << server.errors().toStdString();
    Client c;
    ASSERT_TRUE(c.connectTo(server.port()) && c.login());
    EXPECT_EQ(errorLog(server).count(QStringLiteral("設定值超出範圍")), 3) << errorLog(server).toStdString();
}

TEST(WireLimits, AReadOnlyIniIsLoggedAndTheServiceRuns) {
    ServerProcess server;
    const QString ini = server.home() + QStringLiteral("/tcpsrv.INI");
    ASSERT_TRUE(QFile::setPermissions(ini, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // root writes anywhere; without that capability it meets the mode like anyone.
    if (geteuid() == 0)
        server.setLauncher({QStringLiteral("setpriv"),
                            QStringLiteral("--bounding-set=-dac_override,-dac_read_search"),
                            QStringLiteral("--inh-caps=-dac_override,-dac_read_search")});
    ASSERT_TRUE(server.start()) << server.output().toStdString() << server.errors().toStdString();
    Client c;
    ASSERT_TRUE(c.connectTo(server.port()) && c.login());
    // The three ECHO defaults could not be written back: one entry each.
    EXPECT_EQ(errorLog(server).count(QStringLiteral("無法寫入設定檔")), 3) << errorLog(server).toStdString();
}

} // namespace
