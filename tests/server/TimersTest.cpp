#include "base/Clock.h"
#include "base/Ini.h"
#include "protocol/ConsoleState.h"
#include "server/EchoLink.h"
#include "server/ShutdownTimer.h"
#include "support/TestHome.h"
#include "text/Big5.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

using namespace tcpsrv;
using tcpsrv::test::TestHome;

namespace {

class ShutdownTimerTest : public TestHome {
protected:
    void SetUp() override {
        TestHome::SetUp();
        // Nothing may ever shut the test machine down: the command only records its call.
        WriteIni(processSettings().IniFile, QStringLiteral("PARAM"), QStringLiteral("ShutdownCommand"),
                 QStringLiteral("echo called >> '") + path(QStringLiteral("calls.txt")) + QLatin1Char('\''));
    }
    // Only the time of day varies; the day stays fixed, so the minute comparison alone decides.
    void at(int h, int m, int s) {
        setClockForTesting([h, m, s] { return QDateTime(QDate(2024, 1, 5), QTime(h, m, s)); });
    }
    // The command runs detached: waits (up to 5 s) for the expected number of
    // calls, then a little longer so an extra call would show too.
    int callsAfterSettling(int expected) {
        (void)QTest::qWaitFor([&] { return calls() >= expected; }, 5000);
        // Without this pause a second, late call would land after the count was read and the
        // duplicate would go unseen.
        QThread::msleep(200);
        return calls();
    }
    int calls() { return static_cast<int>(readBytes(QStringLiteral("calls.txt")).count("called")); }
    ConsoleState state;
};

// Ticks at 7:30:00 and 7:30:01 fall in the same set minute but must give one call in total;
// 7:29:59 and 7:31:00 give none.
TEST_F(ShutdownTimerTest, RunsTheCommandOnceDuringTheSetMinute) {
    state.ShutDownTime = QStringLiteral("07:30");
    ShutdownTimer timer(state);
    at(7, 29, 59);
    timer.tick();
    EXPECT_EQ(callsAfterSettling(0), 0);
    at(7, 30, 0);
    timer.tick();
    at(7, 30, 1);
    timer.tick();
    EXPECT_EQ(callsAfterSettling(1), 1);
    at(7, 31, 0);
    timer.tick();
    EXPECT_EQ(callsAfterSettling(1), 1);
}

TEST_F(ShutdownTimerTest, EmptyTimeNeverShutsDown) {
    ShutdownTimer timer(state);
    at(0, 0, 0);
    timer.tick();
    EXPECT_EQ(callsAfterSettling(0), 0);
    // Shows that shutdownCommand() returns the echo line written in SetUp, so no real shutdown can
    // run here.
    EXPECT_EQ(ShutdownTimer::shutdownCommand().left(4), QStringLiteral("echo"));
}

// A tiny echo server: answers a login at once, or stays silent.
class EchoServer : public QTcpServer {
public:
    // Port 0 lets the system pick a free port; tests read it back through serverPort().
    explicit EchoServer(bool answer) {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this, answer] {
            QTcpSocket* s = nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [this, s, answer] {
                received += s->readAll();
                // Replies only after a full frame ending in 0x03 has arrived, since a login may
                // come in several reads.
                if (answer && received.contains('\x03')) s->write(QByteArray("WNT TCPCNT00000000\x03", 19));
            });
        });
    }
    QByteArray received;
};

class EchoLinkTest : public TestHome {
protected:
    void SetUp() override {
        TestHome::SetUp();
        state.CycleTime = 1;
        state.EchoWaitLimit = 5; // half a second instead of thirty
        state.EchoPassword = QStringLiteral("9416");
        state.EchoServerIP = QStringLiteral("127.0.0.1");
    }
    // Returns false when no checkFinished comes within 5 s; otherwise stores the signal's first
    // argument, the reply flag.
    bool runCheck(EchoLink& link, bool* replied) {
        QSignalSpy finished(&link, &EchoLink::checkFinished);
        link.tick();
        if (!finished.wait(5000)) return false;
        *replied = finished[0][0].toBool();
        return true;
    }
    // Uses the real current date rather than the pinned test clock: MSG followed by the
    // eight-digit year, month and day.
    QString dayFile() const {
        return path(QStringLiteral("drives/c/QV35/DAT/MSG") +
                    QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt"));
    }
    void makeFolder() { ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("drives/c/QV35/DAT")))); }
    ConsoleState state;
};

// A successful check writes nothing until the day's file exists; once it does, one timestamped
// success line is appended.
TEST_F(EchoLinkTest, SuccessIsNotedOnlyWhenTheDayHasAFile) {
    makeFolder();
    EchoServer server(true);
    state.EchoPort = QString::number(server.serverPort());
    EchoLink link(state);
    bool replied = false;
    ASSERT_TRUE(runCheck(link, &replied));
    EXPECT_TRUE(replied);
    EXPECT_EQ(server.received, QByteArray("WNT TCPCNT009416\x03", 17));
    EXPECT_FALSE(QFile::exists(dayFile()));

    // writeBytes takes a path relative to the test home, so the home prefix and its separator are
    // cut off.
    writeBytes(dayFile().mid(folder().size() + 1), "");
    ASSERT_TRUE(runCheck(link, &replied));
    const QString text = fromBig5(test::readFile(dayFile()));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d----連線成功!!\r\n$")).match(text).hasMatch())
        << text.toStdString();
}

// A silent server makes the check fail after EchoWaitLimit, and the break is logged even though
// the day file did not exist yet.
TEST_F(EchoLinkTest, NoAnswerIsANetworkBreakAndCreatesTheDayFile) {
    makeFolder();
    EchoServer server(false);
    state.EchoPort = QString::number(server.serverPort());
    EchoLink link(state);
    link.start();
    bool replied = true;
    ASSERT_TRUE(runCheck(link, &replied));
    EXPECT_FALSE(replied);
    const QString text = fromBig5(test::readFile(dayFile()));
    EXPECT_TRUE(text.endsWith(QStringLiteral("----網路中斷\r\n"))) << text.toStdString();
    EXPECT_TRUE(link.isActive()); // the one-second timer runs again after the check
}

// A missing folder still lets the check run and succeed, while an empty server address makes
// tick() start no check at all.
TEST_F(EchoLinkTest, NothingWithoutServerOrFolder) {
    EchoServer server(true);
    state.EchoPort = QString::number(server.serverPort());
    EchoLink link(state);
    bool replied = false;
    // No folder: the check runs but writes nothing.
    ASSERT_TRUE(runCheck(link, &replied));
    EXPECT_TRUE(replied);
    EXPECT_FALSE(QDir(path(QStringLiteral("drives"))).exists());

    // No server address: nothing is connected at all.
    state.EchoServerIP.clear();
    server.received.clear();
    QSignalSpy finished(&link, &EchoLink::checkFinished);
    link.tick();
    EXPECT_FALSE(link.checking());
    EXPECT_FALSE(finished.wait(300));
    EXPECT_TRUE(server.received.isEmpty());
}

} // namespace
