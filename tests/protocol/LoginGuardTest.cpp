/*
 * Drives an in-process ConnectionListener over real local sockets to check the login guard and how
 * handler failures are answered. The fixture swaps the clock for the member now, so tests move
 * time by assigning to it and the lock-out windows follow without waiting. Three wrong passwords
 * close one connection, and ten from one address within a minute lock that address for sixty
 * seconds. A handler that throws answers with its command's failure code while the service goes
 * on. Replies are read through a per-socket buffer, and the tests count the activity lines and
 * tcpsrv.ERR entries each event leaves.
 */
#include "base/Clock.h"
#include "logs/ActivityLog.h"
#include "logs/LogHub.h"
#include "protocol/CommandTable.h"
#include "protocol/ConnectionListener.h"
#include "protocol/Dispatcher.h"
#include "protocol/ServiceContext.h"
#include "support/TestHome.h"
#include "text/Big5.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

using namespace tcpsrv;
using tcpsrv::test::TestHome;

namespace {

const QString kEtx(QChar(3));
// The wrong-password reply is result code 01 with a zero count, as sent for every refused login
// here.
const QString kRefused = QStringLiteral("QV35TCPCNT01000000連線密碼錯誤");

// A listener in this process, so the test clock runs the lock-outs, with
// handlers that fail in every way a handler can.
class WireGuardTest : public TestHome {
protected:
    void SetUp() override {
        TestHome::SetUp();
        now = QDateTime(QDate(2024, 1, 5), QTime(12, 0, 0));
        // Every clock read by the service returns the member now, so the lock-outs move only when
        // a test changes it.
        setClockForTesting([this] { return now; });
        // Headless is turned off so activity lines are kept for activityNaming to count; TearDown
        // turns it back on.
        LogHub::instance().setHeadless(false);
        LogHub::instance().activity().clear();
        context.console.ConnectionPassword = QStringLiteral("pw");
        context.console.MaxClients = 8;
        table.setHandler(QStringLiteral("TCPCNT"), [](CommandRequest& r) {
            return r.send(r.replyHeader(QStringLiteral("TCPCNT")) + QStringLiteral("00000000") + kEtx);
        });
        // SELECT throws a standard exception and SERVER throws an int, the two kinds of fault the
        // dispatcher must turn into replies.
        table.setHandler(QStringLiteral("SELECT"),
                         [](CommandRequest&) -> bool { throw std::runtime_error("磁碟已滿"); });
        table.setHandler(QStringLiteral("SERVER"), [](CommandRequest&) -> bool { throw 42; });
        listener = std::make_unique<ConnectionListener>(context.console, dispatcher, 1 << 20);
        // Listening on port 0 lets the system pick a free port, which the listener takes after the
        // probe closes.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        QString why;
        ASSERT_TRUE(listener->listen(port, &why)) << why.toStdString();
    }
    void TearDown() override {
        listener.reset();
        LogHub::instance().setHeadless(true);
        TestHome::TearDown();
    }

    std::unique_ptr<QTcpSocket> connection() {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(QTest::qWaitFor([&] { return s->state() == QAbstractSocket::ConnectedState; }, 3000));
        return s;
    }
    // Sends one message and waits for its reply (the event loop serves the listener meanwhile).
    QString request(QTcpSocket& s, const QString& message) {
        s.write(toBig5(message + kEtx));
        // Bytes past the first ETX stay in this socket's buffer for the next call, so a read
        // holding two replies loses neither.
        QByteArray& b = buffer_[&s];
        (void)QTest::qWaitFor(
            [&] {
                b += s.readAll();
                return b.contains('\x03');
            },
            3000);
        const qsizetype end = b.indexOf('\x03');
        // On a timeout with no ETX the reply is empty, which never equals an expected reply.
        if (end < 0) return {};
        const QString reply = fromBig5(b.left(end));
        b.remove(0, end + 1);
        return reply;
    }
    bool closedByServer(QTcpSocket& s) {
        return QTest::qWaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, 3000);
    }
    int activityNaming(const QString& text) const {
        int n = 0;
        for (const auto& e : LogHub::instance().activity().entries())
            n += e.message.contains(text) ? 1 : 0;
        return n;
    }
    // Three wrong passwords on one new connection: the third closes it.
    void threeWrong() {
        auto s = connection();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(request(*s, QStringLiteral("QV35TCPCNT00guess%1").arg(i)), kRefused);
        EXPECT_TRUE(closedByServer(*s));
    }

    QDateTime now;
    ServiceContext context;
    CommandTable table;
    Dispatcher dispatcher{context, table};
    std::unique_ptr<ConnectionListener> listener;
    quint16 port = 0;

private:
    std::map<QTcpSocket*, QByteArray> buffer_;
};

TEST_F(WireGuardTest, ThreeWrongPasswordsCloseTheConnection) {
    auto s = connection();
    // Refusals of other commands before a login are not guesses.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(request(*s, QStringLiteral("QV35ECHOSV00")),
                  QStringLiteral("QV35ECHOSV01000000連線密碼錯誤"));
    EXPECT_EQ(request(*s, QStringLiteral("QV35TCPCNT00one")), kRefused);
    EXPECT_EQ(request(*s, QStringLiteral("QV35TCPCNT00two")), kRefused);
    EXPECT_EQ(s->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(request(*s, QStringLiteral("QV35TCPCNT00three")), kRefused);
    EXPECT_TRUE(closedByServer(*s));

    // One activity line and one error entry for it, without the guesses.
    EXPECT_EQ(activityNaming(QStringLiteral("連線密碼錯誤3次")), 1);
    const QString errors = fromBig5(readBytes(QStringLiteral("tcpsrv.ERR")));
    EXPECT_EQ(errors.count(QStringLiteral("**記錄時間")), 1);
    EXPECT_FALSE(errors.contains(QStringLiteral("three")));

    // A new connection starts its own count and logs in.
    auto again = connection();
    // The password is typed in upper case and still accepted, because the comparison ignores case.
    EXPECT_EQ(request(*again, QStringLiteral("QV35TCPCNT00PW")), QStringLiteral("QV35TCPCNT00000000"));
}

TEST_F(WireGuardTest, TenWrongFromOneAddressLockItForAMinute) {
    threeWrong();
    threeWrong();
    threeWrong();
    // Nine guesses came from the three closed connections. The tenth is the first on this
    // connection, and it locks the address and closes the connection.
    auto tenth = connection();
    EXPECT_EQ(request(*tenth, QStringLiteral("QV35TCPCNT00guess9")), kRefused);
    EXPECT_TRUE(closedByServer(*tenth));
    EXPECT_EQ(activityNaming(QStringLiteral("此位址鎖定60秒")), 1);

    // Locked: even the right password is refused and the connection closed.
    now = now.addSecs(59);
    auto locked = connection();
    EXPECT_EQ(request(*locked, QStringLiteral("QV35TCPCNT00pw")), kRefused);
    EXPECT_TRUE(closedByServer(*locked));

    // A minute after the lock-out the address may log in again.
    now = now.addSecs(2);
    auto released = connection();
    EXPECT_EQ(request(*released, QStringLiteral("QV35TCPCNT00pw")), QStringLiteral("QV35TCPCNT00000000"));
    // One error entry per lock-out: three for the connections, one for the address.
    EXPECT_EQ(fromBig5(readBytes(QStringLiteral("tcpsrv.ERR"))).count(QStringLiteral("**記錄時間")), 4);
}

TEST_F(WireGuardTest, WrongPasswordsSpreadOverMoreThanAMinuteDoNotLock) {
    for (int round = 0; round < 4; ++round) {
        threeWrong();
        // Rounds fall at 0, 25, 50 and 75 seconds, so any sixty-second span holds at most three
        // rounds, nine guesses, one short of a lock-out.
        now = now.addSecs(25);
    }
    auto s = connection();
    EXPECT_EQ(request(*s, QStringLiteral("QV35TCPCNT00pw")), QStringLiteral("QV35TCPCNT00000000"));
    EXPECT_EQ(activityNaming(QStringLiteral("此位址鎖定")), 0);
}

TEST_F(WireGuardTest, AHandlerThatThrowsIsItsCommandsFailure) {
    auto s = connection();
    ASSERT_EQ(request(*s, QStringLiteral("QV35TCPCNT00pw")), QStringLiteral("QV35TCPCNT00000000"));
    // A thrown standard exception answers with code 06 and the exception's text.
    EXPECT_EQ(request(*s, QStringLiteral("QV35SELECT00x")), QStringLiteral("QV35SELECT06000000磁碟已滿"));
    // The command sent in lower case still reaches the SERVER handler. A thrown int has no text,
    // so code 07 carries a fixed one, and the header echoes the command as sent.
    EXPECT_EQ(request(*s, QStringLiteral("QV35server00x")),
              QStringLiteral("QV35server07000000unknown fault"));
    // The service goes on, for this client too.
    EXPECT_EQ(request(*s, QStringLiteral("QV35ECHOSV00")), QStringLiteral("QV35ECHOSV00000000127.0.0.1"));
    const QString errors = fromBig5(readBytes(QStringLiteral("tcpsrv.ERR")));
    // Each of the two faults leaves one error entry, and the SELECT entry names the command before
    // its text.
    EXPECT_EQ(errors.count(QStringLiteral("(fmTCPSrv_ExecMsg)")), 2);
    EXPECT_TRUE(errors.contains(QStringLiteral("SELECT: 磁碟已滿")));
}

} // namespace
