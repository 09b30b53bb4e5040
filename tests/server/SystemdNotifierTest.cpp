#include "server/SystemdNotifier.h"
#include "support/NotifySocket.h"
#include "support/ServerProcess.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

using namespace tcpsrv;
using tcpsrv::test::arrivals;
using tcpsrv::test::Client;
using tcpsrv::test::NotifySocket;
using tcpsrv::test::ServerProcess;

namespace {

const QByteArray kWatchdog = QByteArrayLiteral("WATCHDOG=1");
const QByteArray kReady = QByteArrayLiteral("READY=1");
const QByteArray kStopping = QByteArrayLiteral("STOPPING=1");

// The notify variables as systemd would set them, restored afterwards.
class NotifyEnvironment {
public:
    NotifyEnvironment() {
        for (const char* name : kNames)
            saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    }
    ~NotifyEnvironment() {
        for (const auto& s : saved_)
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
    }
    static void set(const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

private:
    static constexpr const char* kNames[] = {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"};
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    std::vector<Saved> saved_;
};

TEST(SystemdNotifierTest, ReadsWhatSystemdAskedFor) {
    NotifyEnvironment env;
    const QByteArray ownPid = QByteArray::number(::getpid());
    const struct {
        QByteArray socket, usec, pid; // null: unset
        bool enabled;
        int intervalMs;
    } cases[] = {
        {"/run/systemd/notify", "90000000", {}, true, 45000},
        {"/run/systemd/notify", "90000000", ownPid, true, 45000},
        {"/run/systemd/notify", "90000000", "1", true, 0}, // the watchdog is for another process
        {"@/org/freedesktop/systemd1/notify", "1000000", {}, true, 500},
        {"/run/systemd/notify", {}, {}, true, 0},
        {"/run/systemd/notify", "abc", {}, true, 0},
        {{}, "90000000", {}, false, 0},
        {"relative/notify", "90000000", {}, false, 0},
    };
    for (const auto& c : cases) {
        NotifyEnvironment::set("NOTIFY_SOCKET", c.socket);
        NotifyEnvironment::set("WATCHDOG_USEC", c.usec);
        NotifyEnvironment::set("WATCHDOG_PID", c.pid);
        SystemdNotifier notifier;
        EXPECT_EQ(notifier.enabled(), c.enabled) << c.socket.constData() << ' ' << c.usec.constData();
        EXPECT_EQ(notifier.watchdogIntervalMs(), c.intervalMs)
            << c.socket.constData() << ' ' << c.usec.constData();
    }
}

TEST(SystemdNotifierTest, MessagesReachPathAndAbstractSockets) {
    QTemporaryDir dir;
    const QString addresses[] = {dir.filePath(QStringLiteral("notify")),
                                 QStringLiteral("@tcpsrv-notify-test-%1").arg(::getpid())};
    for (const QString& address : addresses) {
        NotifyEnvironment env;
        NotifySocket socket(address);
        ASSERT_TRUE(socket.isValid()) << address.toStdString();
        NotifyEnvironment::set("NOTIFY_SOCKET", address.toLocal8Bit());
        NotifyEnvironment::set("WATCHDOG_USEC", QByteArray());
        SystemdNotifier notifier;
        notifier.ready();
        notifier.reloading();
        notifier.stopping();
        std::vector<QByteArray> texts;
        for (const auto& m : socket.collect(200))
            texts.push_back(m.text);
        EXPECT_EQ(texts, (std::vector<QByteArray>{kReady, QByteArrayLiteral("RELOADING=1"), kStopping}))
            << address.toStdString();
    }
}

// A real server started the way systemd starts it, with a watchdog of one
// second: WATCHDOG=1 is due every half second.
class SystemdServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        socket_ = std::make_unique<NotifySocket>(dir_.filePath(QStringLiteral("notify")));
        ASSERT_TRUE(socket_->isValid());
        server_.setEnv(QStringLiteral("NOTIFY_SOCKET"), socket_->address());
        server_.setEnv(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("1000000"));
        server_.setIni(QStringLiteral("PARAM"), QStringLiteral("SqlTimeoutSeconds"), QStringLiteral("5"));
        ASSERT_TRUE(server_.start());
    }

    QTemporaryDir dir_;
    std::unique_ptr<NotifySocket> socket_;
    ServerProcess server_;
};

TEST_F(SystemdServiceTest, ReadyWatchdogAtTheIntervalAndStopping) {
    std::vector<NotifySocket::Message> messages = socket_->collect(3000);
    EXPECT_EQ(arrivals(messages, kReady).size(), 1u) << "READY=1 once the service listens";

    const std::vector<qint64> beats = arrivals(messages, kWatchdog);
    ASSERT_GE(beats.size(), 4u);
    for (size_t i = 1; i < beats.size(); ++i) {
        const qint64 gap = beats[i] - beats[i - 1];
        EXPECT_LT(gap, 1000) << "systemd would have killed the server";
        EXPECT_GE(gap, 250) << "messages far more often than asked for";
    }

    ASSERT_TRUE(server_.stop());
    const std::vector<NotifySocket::Message> last = socket_->collectUntil(kStopping, 5000);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back().text, kStopping);
    EXPECT_TRUE(socket_->collect(300).empty()) << "nothing after STOPPING=1";
}

// The watchdog lives on the service thread: while a handler is stuck in a
// database call (here: the menu's user list, which another program made a
// view that never ends, until the statement's time limit stops it), no
// WATCHDOG=1 goes out, which is what lets systemd restart a stalled server.
TEST_F(SystemdServiceTest, ServiceThreadHeldBusyStopsTheWatchdog) {
    Client client;
    ASSERT_TRUE(client.connectTo(server_.port()));
    ASSERT_TRUE(client.login());

    {
        QSqlDatabase other =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other-program"));
        other.setDatabaseName(server_.home() + QStringLiteral("/shop.db"));
        ASSERT_TRUE(other.open()) << other.lastError().text().toStdString();
        QSqlQuery change(other);
        ASSERT_TRUE(change.exec(QStringLiteral("ALTER TABLE ID_User RENAME TO ID_User_kept")))
            << change.lastError().text().toStdString();
        ASSERT_TRUE(change.exec(QStringLiteral(
            "CREATE VIEW ID_User AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
            "SELECT i AS UserID, 'u' AS UserName, 'p' AS UserPWD, 0 AS GrpID FROM n WHERE i < 0")))
            << change.lastError().text().toStdString();
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other-program"));

    ASSERT_FALSE(arrivals(socket_->collectUntil(kWatchdog, 2000), kWatchdog).empty());
    const qint64 sent = socket_->elapsedMs();
    client.send(QStringLiteral("QV35GETUSR00"));
    const std::vector<qint64> whileHeld = arrivals(socket_->collect(3000), kWatchdog);

    // One beat may still go out before the command is read; none after that.
    const auto late =
        std::count_if(whileHeld.begin(), whileHeld.end(), [&](qint64 t) { return t > sent + 600; });
    EXPECT_EQ(late, 0) << "WATCHDOG=1 while the service thread was busy";

    EXPECT_EQ(client.readReply(20000).mid(10, 2), "33") << "the statement was stopped at its time limit";
    const std::vector<qint64> after = arrivals(socket_->collect(1500), kWatchdog);
    EXPECT_GE(after.size(), 2u) << "the watchdog came back with the service thread";
}

} // namespace
