/*
 * Tests SystemdNotifier: how it reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID from the
 * environment, its delivery of messages to path and abstract sockets, and the WATCHDOG=1 timer
 * that depends on the event loop it lives on. NotifyEnvironment saves these three variables on
 * construction and restores them on destruction, so each case can set them freely. The last
 * fixture starts a real server process with the same variables and checks its READY=1, the spacing
 * of its watchdog beats and its STOPPING=1 on the NotifySocket.
 */
#include "server/SystemdNotifier.h"
#include "support/NotifySocket.h"
#include "support/ServerProcess.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

using namespace tcpsrv;
using tcpsrv::test::arrivals;
using tcpsrv::test::NotifySocket;
using tcpsrv::test::ServerProcess;

namespace {

// These are the exact message texts compared against what NotifySocket receives.
const QByteArray kWatchdog = QByteArrayLiteral("WATCHDOG=1");
const QByteArray kReady = QByteArrayLiteral("READY=1");
const QByteArray kStopping = QByteArrayLiteral("STOPPING=1");

// The notify variables as systemd would set them, restored afterwards.
class NotifyEnvironment {
public:
    // Records each variable's value and whether it was set at all, so the destructor can tell an
    // unset variable from one set to an empty value.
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
    // A null QByteArray unsets the variable; any non-null value, even an empty one, is put in the
    // environment.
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

// The interval is half of WATCHDOG_USEC, in ms: 90000000 µs is 90 s, giving 45000, and 1000000
// gives 500. A WATCHDOG_PID that names another process, or a missing or non-numeric WATCHDOG_USEC,
// gives 0 while notification stays enabled. A missing or relative socket path disables it, while
// an address starting with @ is accepted.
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
        // On failure, the socket and usec values identify which case broke.
        EXPECT_EQ(notifier.enabled(), c.enabled) << c.socket.constData() << ' ' << c.usec.constData();
        EXPECT_EQ(notifier.watchdogIntervalMs(), c.intervalMs)
            << c.socket.constData() << ' ' << c.usec.constData();
    }
}

TEST(SystemdNotifierTest, MessagesReachPathAndAbstractSockets) {
    QTemporaryDir dir;
    // One filesystem path inside the temporary directory and one abstract address starting with @.
    // The pid keeps the abstract name apart from concurrent test runs.
    const QString addresses[] = {dir.filePath(QStringLiteral("notify")),
                                 QStringLiteral("@tcpsrv-notify-test-%1").arg(::getpid())};
    for (const QString& address : addresses) {
        NotifyEnvironment env;
        NotifySocket socket(address);
        ASSERT_TRUE(socket.isValid()) << address.toStdString();
        NotifyEnvironment::set("NOTIFY_SOCKET", address.toLocal8Bit());
        // QByteArray() is null, so WATCHDOG_USEC is unset and no watchdog timer interferes with
        // the three messages.
        NotifyEnvironment::set("WATCHDOG_USEC", QByteArray());
        SystemdNotifier notifier;
        notifier.ready();
        notifier.reloading();
        notifier.stopping();
        std::vector<QByteArray> texts;
        for (const auto& m : socket.collect(200))
            texts.push_back(m.text);
        // The three messages must arrive in the order they were sent.
        EXPECT_EQ(texts, (std::vector<QByteArray>{kReady, QByteArrayLiteral("RELOADING=1"), kStopping}))
            << address.toStdString();
    }
}

// WATCHDOG=1 comes from a timer of the event loop the notifier lives on
// (in the server, the service thread's): while that loop is held, as by a
// handler stuck in a call, none goes out, which is what lets systemd
// restart a stalled server; once the loop turns again, they come back.
TEST(SystemdNotifierTest, TheWatchdogFollowsTheLoopItLivesOn) {
    QTemporaryDir dir;
    NotifyEnvironment env;
    NotifySocket socket(dir.filePath(QStringLiteral("notify")));
    ASSERT_TRUE(socket.isValid());
    NotifyEnvironment::set("NOTIFY_SOCKET", socket.address().toLocal8Bit());
    // 400000 µs asks for a beat every 200 ms, half of the watchdog period.
    NotifyEnvironment::set("WATCHDOG_USEC", "400000"); // due every 200 ms
    NotifyEnvironment::set("WATCHDOG_PID", QByteArray());
    SystemdNotifier notifier;
    notifier.startWatchdog();
    // qWaitFor runs this thread's event loop between checks, so the notifier's timer can fire. The
    // beats are summed over short collections until at least two have arrived, or 5 s pass.
    const auto beatsWhileTurning = [&] {
        size_t beats = 0;
        return QTest::qWaitFor(
            [&] {
                beats += arrivals(socket.collect(1), kWatchdog).size();
                return beats >= 2;
            },
            5000);
    };
    ASSERT_TRUE(beatsWhileTurning());

    // This thread held: only what was sent before is read.
    const qint64 heldFrom = socket.elapsedMs();
    // collect blocks this thread without running its loop for 1.5 s. A beat stamped later than 100
    // ms after heldFrom would mean the timer fired while its loop was held. The 100 ms allows for
    // a beat sent just before the hold.
    const std::vector<qint64> held = arrivals(socket.collect(1500), kWatchdog);
    EXPECT_EQ(std::count_if(held.begin(), held.end(), [&](qint64 t) { return t > heldFrom + 100; }), 0)
        << "WATCHDOG=1 while its loop was held";

    EXPECT_TRUE(beatsWhileTurning()) << "the watchdog came back with its loop";
}

// A real server started the way systemd starts it, with a watchdog of one
// second: WATCHDOG=1 is due every half second.
class SystemdServiceTest : public ::testing::Test {
protected:
    // The notify socket lives in the temporary directory. Its address and a one-second
    // WATCHDOG_USEC are passed to the server process before it starts.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        socket_ = std::make_unique<NotifySocket>(dir_.filePath(QStringLiteral("notify")));
        ASSERT_TRUE(socket_->isValid());
        server_.setEnv(QStringLiteral("NOTIFY_SOCKET"), socket_->address());
        server_.setEnv(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("1000000"));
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
    // With beats due every 500 ms, three seconds should give about six, so at least four are
    // required.
    ASSERT_GE(beats.size(), 4u);
    for (size_t i = 1; i < beats.size(); ++i) {
        // A gap under 1000 ms stays inside the watchdog period. A gap of at least 250 ms, half the
        // expected 500, rules out beats sent far more often than asked.
        const qint64 gap = beats[i] - beats[i - 1];
        EXPECT_LT(gap, 1000) << "systemd would have killed the server";
        EXPECT_GE(gap, 250) << "messages far more often than asked for";
    }

    ASSERT_TRUE(server_.stop());
    // Messages are read until STOPPING=1 arrives or 5 s pass, so it must be the last one received.
    const std::vector<NotifySocket::Message> last = socket_->collectUntil(kStopping, 5000);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back().text, kStopping);
    EXPECT_TRUE(socket_->collect(300).empty()) << "nothing after STOPPING=1";
}

} // namespace
