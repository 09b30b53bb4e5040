/*
 * Runs the server as a separate process and talks to it over TCP to check the wire rules: login,
 * the message header, framing across pieces, oversized messages, debug output, LSINFO and SHUTTM,
 * password changes and the slot limit. The ProtocolTest suite shares one server started once with
 * --debug, a 64-byte message limit and a password whose Chinese character has a backslash as its
 * second Big5 byte. The ProtocolServer tests start their own ServerProcess. Checks wait on the
 * server's output or error text, counting occurrences of a marker to tell one event from the next.
 */
#include "base/UserSettings.h"
#include "support/ServerProcess.h"
#include "support/TestHome.h"
#include "text/Big5.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>
#include <memory>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

const QString kEtx(QChar(3));

// One server shared by the tests that leave its settings alone. Its
// password mixes letters and a Chinese character whose second byte is "\".
class ProtocolTest : public ::testing::Test {
protected:
    // In Big5 this password is one byte longer than its character count, and the debug test's
    // numbers rely on that.
    static constexpr const char* kPassword = "Ab許9";

    static void SetUpTestSuite() {
        server = new ServerProcess();
        // The limit is kept small so a message of a hundred-odd bytes overruns it.
        server->setIni(QStringLiteral("PARAM"), QStringLiteral("MaxMessageBytes"), QStringLiteral("64"));
        UserSettings(server->configHome() + QStringLiteral("/tcpsrv/user-settings.ini"))
            .save(QStringLiteral("Zelo"), QStringLiteral("tcpsrv"), QStringLiteral("LoginPWD"),
                  QString::fromUtf8(kPassword));
        // The result is stored rather than asserted here, so each test's SetUp can fail and show
        // the server's output.
        started = server->start({QStringLiteral("--debug")});
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(started) << server->output().toStdString(); }

    std::unique_ptr<Client> loggedIn() {
        auto c = std::make_unique<Client>();
        EXPECT_TRUE(c->connectTo(server->port()));
        EXPECT_TRUE(c->login(QString::fromUtf8(kPassword)));
        return c;
    }

    static ServerProcess* server;
    static bool started;
};
ServerProcess* ProtocolTest::server = nullptr;
bool ProtocolTest::started = false;

TEST_F(ProtocolTest, LoginRules) {
    Client c;
    ASSERT_TRUE(c.connectTo(server->port()));
    // Nothing is served before a login.
    EXPECT_EQ(c.request(QStringLiteral("QV35LSINFO00")), QStringLiteral("QV35LSINFO01000000連線密碼錯誤"));
    // Ten characters carry an empty password.
    EXPECT_EQ(c.request(QStringLiteral("QV35TCPCNT")), QStringLiteral("QV35TCPCNT01000000連線密碼錯誤"));
    // The password compares without regard to case; the SQLite kind reports no version.
    EXPECT_EQ(c.request(QStringLiteral("QV35tcpcnt00aB許9")), QStringLiteral("QV35TCPCNT00000000"));
    EXPECT_TRUE(c.request(QStringLiteral("QV35LSINFO00")).startsWith(QStringLiteral("QV35LSINFO00000000")));
    // A wrong password logs the slot out.
    EXPECT_EQ(c.request(QStringLiteral("QV35TCPCNT009999")),
              QStringLiteral("QV35TCPCNT01000000連線密碼錯誤"));
    // The failed login left the slot logged out, so the next request is refused too.
    EXPECT_EQ(c.request(QStringLiteral("QV35LSINFO00")), QStringLiteral("QV35LSINFO01000000連線密碼錯誤"));
    // Right password, wrong system code: refused with "04" yet logged in.
    EXPECT_EQ(c.request(QStringLiteral("qv35TCPCNT00Ab許9")),
              QStringLiteral("qv35TCPCNT04000000系統代號錯誤"));
    EXPECT_TRUE(c.request(QStringLiteral("QV35LSINFO00")).startsWith(QStringLiteral("QV35LSINFO00")));
}

TEST_F(ProtocolTest, HeaderRules) {
    auto c = loggedIn();
    // Nine characters are too short for a header and eleven leave a one-digit code. Both get code
    // 02, and the reply repeats up to the first ten characters that were sent.
    EXPECT_EQ(c->request(QStringLiteral("QV35LSINF")), QStringLiteral("QV35LSINF02000000訊息格式錯誤"));
    EXPECT_EQ(c->request(QStringLiteral("QV35LSINFO0")), QStringLiteral("QV35LSINFO02000000訊息格式錯誤"));
    // An unknown command answers 05 and a system code other than QV35 answers 04, both echoing the
    // header.
    EXPECT_EQ(c->request(QStringLiteral("QV35XXXXXX00")), QStringLiteral("QV35XXXXXX05000000未知的訊息類型"));
    EXPECT_EQ(c->request(QStringLiteral("QV36LSINFO00")), QStringLiteral("QV36LSINFO04000000系統代號錯誤"));
    // Command names match in any case, and the reply keeps the case they were sent in.
    EXPECT_EQ(c->request(QStringLiteral("QV35echosv00")), QStringLiteral("QV35echosv00000000127.0.0.1"));
    // Refusals are logged with the text that was sent.
    EXPECT_TRUE(server->waitForOutput(QStringLiteral("GetMsg Error(SendData):未知的訊息類型")));
}

TEST_F(ProtocolTest, PiecesPipeliningAndSplitCharacters) {
    Client c;
    ASSERT_TRUE(c.connectTo(server->port()));
    // The login split inside the two bytes of 許, in three pieces.
    const QByteArray login = toBig5(QStringLiteral("QV35TCPCNT00Ab許9")) + '\x03';
    // The cut is the index of the 0x5c byte, the second byte of 許, so the last piece starts inside
    // that character.
    const qsizetype cut = login.indexOf('\x5c');
    // Each piece is sent once the server has taken the one before it.
    const auto sendPiece = [&](const QByteArray& piece) {
        // The marker counts the bytes of one read. Comparing its count before and after shows that
        // this piece arrived in a read of its own, not merged with the next.
        const QString taken = QStringLiteral("RecvByteTotal(%1)").arg(piece.size());
        const int before = server->output().count(taken);
        c.sendRaw(piece);
        return server->waitForOutput(taken, before + 1);
    };
    ASSERT_TRUE(sendPiece(login.left(5)));
    ASSERT_TRUE(sendPiece(login.mid(5, cut - 5)));
    c.sendRaw(login.mid(cut));
    EXPECT_EQ(fromBig5(c.readReply()), QStringLiteral("QV35TCPCNT00000000") + kEtx);

    // Two commands in one piece are both answered, in order.
    c.sendRaw(QByteArray("QV35ECHOSV00\x03QV35XXXXXX00\x03", 26));
    EXPECT_EQ(fromBig5(c.readReply()), QStringLiteral("QV35ECHOSV00000000127.0.0.1") + kEtx);
    EXPECT_EQ(fromBig5(c.readReply()), QStringLiteral("QV35XXXXXX05000000未知的訊息類型") + kEtx);
}

TEST_F(ProtocolTest, OversizedMessageIsRefusedAndTheConnectionGoesOn) {
    auto c = loggedIn();
    // Twelve header bytes and a hundred x with no ETX pass the 64-byte limit, so the refusal comes
    // before the message ends.
    c->sendRaw("QV35SERVER00" + QByteArray(100, 'x'));
    EXPECT_EQ(fromBig5(c->readReply()), QStringLiteral("QV35SERVER02000000訊息格式錯誤") + kEtx);
    c->sendRaw(QByteArray(30, 'y') + '\x03'); // the tail of the long message is dropped with it
    EXPECT_TRUE(c->request(QStringLiteral("QV35ECHOSV00")).startsWith(QStringLiteral("QV35ECHOSV00000000")));
}

TEST_F(ProtocolTest, DebugEntriesHideThePassword) {
    auto c = loggedIn();
    // The login is sixteen characters but eighteen bytes with its ETX, since 許 takes two bytes in
    // Big5. The debug entry shows only the header, with stars in place of the password.
    EXPECT_TRUE(server->waitForOutput(QStringLiteral("GetMSG(16):QV35TCPCNT00")));
    const QString out = server->output();
    EXPECT_TRUE(out.contains(QStringLiteral("RecvByteTotal(18)")));
    EXPECT_TRUE(out.contains(QStringLiteral("GetMSG(16):QV35TCPCNT00***")));
    EXPECT_FALSE(out.contains(QStringLiteral("Ab許9")));
}

TEST_F(ProtocolTest, LsInfoAndShutdownTime) {
    auto c = loggedIn();
    const QString info = c->request(QStringLiteral("QV35LSINFO00"));
    EXPECT_TRUE(info.startsWith(QStringLiteral("QV35LSINFO00000000Computer Name :")));
    EXPECT_TRUE(info.contains(QStringLiteral("\r\nIP :")));
    EXPECT_TRUE(info.endsWith(QStringLiteral("\r\nVersion :4.4\r\nShutDownTime :"))) << info.toStdString();

    // Blanks around the data are trimmed before the time is read, and the reply header is written
    // as ShutTM.
    EXPECT_EQ(c->request(QStringLiteral("QV35SHUTTM00  X 0730  ")),
              QStringLiteral("QV35ShutTM00000000設定成功"));
    EXPECT_TRUE(c->request(QStringLiteral("QV35LSINFO00")).endsWith(QStringLiteral("ShutDownTime :07:30")));
    // The time is also stored in the user settings file.
    EXPECT_EQ(UserSettings(server->configHome() + QStringLiteral("/tcpsrv/user-settings.ini"))
                  .read(QStringLiteral("ZORBINE"), QStringLiteral("tcpsrv"), QStringLiteral("ShutDownTime")),
              QStringLiteral("07:30"));

    // Every refusal has code 27, covering one word only, hour or minute out of range, fewer than
    // four digits, or a colon among the digits.
    const struct {
        const char* data;
        const char* reply;
    } refusals[] = {
        {"0730", "QV35SHUTTM27000000指令格式錯誤"},       {"X 2500", "QV35SHUTTM27000000小時要在0-23之間"},
        {"X 2360", "QV35SHUTTM27000000分鐘要在0-59之間"}, {"X 730", "QV35SHUTTM27000000請輸入四碼數字"},
        {"X 07:30", "QV35SHUTTM27000000請輸入四碼數字"},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(c->request(QStringLiteral("QV35SHUTTM00") + QString::fromUtf8(r.data)),
                  QString::fromUtf8(r.reply));

    // Only blanks are trimmed: a trailing blank leaves no second word, a tab is no time.
    EXPECT_EQ(c->request(QStringLiteral("QV35SHUTTM00X ")), QStringLiteral("QV35SHUTTM27000000指令格式錯誤"));
    EXPECT_EQ(c->request(QStringLiteral("QV35SHUTTM00X  \t")),
              QStringLiteral("QV35SHUTTM27000000請輸入四碼數字"));
    EXPECT_TRUE(c->request(QStringLiteral("QV35LSINFO00")).endsWith(QStringLiteral("ShutDownTime :07:30")));
}

TEST_F(ProtocolTest, GarbageNeitherCrashesNorStallsTheServer) {
    {
        Client noise;
        ASSERT_TRUE(noise.connectTo(server->port()));
        QByteArray junk;
        // A fixed seed gives the same bytes on every run, and each byte is bits 16 to 23 of one
        // linear congruential step.
        quint32 seed = 12345;
        for (int i = 0; i < 20000; ++i) {
            seed = seed * 1103515245u + 12345u;
            junk.append(static_cast<char>(seed >> 16));
        }
        noise.sendRaw(junk);
        // Empty messages, high bytes and a bare system code each end at an ETX.
        noise.sendRaw(QByteArray("\x03\x03\xff\xfe\x03QV35\x03", 10));
        noise.socket().disconnectFromHost();
        noise.waitClosed();
    }
    auto c = loggedIn();
    EXPECT_TRUE(c->request(QStringLiteral("QV35ECHOSV00")).startsWith(QStringLiteral("QV35ECHOSV00000000")));
}

TEST(ProtocolServer, PasswordChangeRequiresEverySlotToLogInAgain) {
    ServerProcess server;
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    Client a, b;
    ASSERT_TRUE(a.connectTo(server.port()) && a.login());
    ASSERT_TRUE(b.connectTo(server.port()) && b.login());
    // A header one character short gets 02, and data with no second word, even with trailing
    // blanks, gets 26.
    EXPECT_EQ(a.request(QStringLiteral("QV35UPDPWD0")), QStringLiteral("QV35UPDPWD02000000訊息格式錯誤"));
    EXPECT_EQ(a.request(QStringLiteral("QV35UPDPWD00")), QStringLiteral("QV35UPDPWD26000000指令格式錯誤"));
    EXPECT_EQ(a.request(QStringLiteral("QV35UPDPWD00X")), QStringLiteral("QV35UPDPWD26000000指令格式錯誤"));
    EXPECT_EQ(a.request(QStringLiteral("QV35UPDPWD00X   ")),
              QStringLiteral("QV35UPDPWD26000000指令格式錯誤"));
    // X Y sets the password to Y, and the requesting slot is logged out along with all the others.
    EXPECT_EQ(a.request(QStringLiteral("QV35UPDPWD00X Y  ")),
              QStringLiteral("QV35UPDPWD00000000成功更改密碼"));
    // This 01 comes from a's logged-out slot, not from the first word, since the same words
    // succeed for b below.
    EXPECT_EQ(a.request(QStringLiteral("QV35UPDPWD00old NewPw")),
              QStringLiteral("QV35UPDPWD01000000連線密碼錯誤"));
    EXPECT_EQ(b.request(QStringLiteral("QV35ECHOSV00")), QStringLiteral("QV35ECHOSV01000000連線密碼錯誤"));
    // The password set as Y matches when typed as y.
    EXPECT_TRUE(b.login(QStringLiteral("y")));
    EXPECT_EQ(b.request(QStringLiteral("QV35UPDPWD00old NewPw")),
              QStringLiteral("QV35UPDPWD00000000成功更改密碼"));
    EXPECT_FALSE(a.login(QStringLiteral("y")));
    // NewPw, typed in upper case, is now the password.
    EXPECT_TRUE(a.login(QStringLiteral("NEWPW")));

    // The new password outlives the process.
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    Client c;
    ASSERT_TRUE(c.connectTo(server.port()));
    // After the restart the changed password logs in, in any case, and another password is
    // refused.
    EXPECT_FALSE(c.login(QStringLiteral("9416")));
    EXPECT_TRUE(c.login(QStringLiteral("newpw")));
}

TEST(ProtocolServer, SlotsAreLimitedAndReused) {
    ServerProcess server;
    // Two slots mean the third client connected at once is refused.
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("MaxClients"), QStringLiteral("2"));
    ASSERT_TRUE(server.start()) << server.output().toStdString();

    // A storm of short connections leaves every slot free again.
    const QString closed = QStringLiteral("] Connection closed");
    const QString accepted = QStringLiteral("接受連線:(");
    // start() probed the port once: one connection taken and closed.
    ASSERT_TRUE(server.waitForOutput(closed, 1));
    const int before = 1;
    const int acceptedBefore = 1;
    // Each storm client must be counted closed before the next one connects. Odd ones send a login
    // message first, so a slot is freed whether or not it saw a request.
    for (int i = 0; i < 40; ++i) {
        Client storm;
        ASSERT_TRUE(storm.connectTo(server.port()));
        if (i % 2) storm.send(QStringLiteral("QV35TCPCNT009416"));
        storm.socket().disconnectFromHost();
        storm.waitClosed();
        ASSERT_TRUE(server.waitForOutput(closed, before + i + 1)) << i;
    }

    auto first = std::make_unique<Client>();
    Client second, third;
    ASSERT_TRUE(first->connectTo(server.port()) && first->login());
    ASSERT_TRUE(second.connectTo(server.port()) && second.login());
    // The third is closed at once without a byte.
    ASSERT_TRUE(third.connectTo(server.port()));
    third.send(QStringLiteral("QV35TCPCNT009416"));
    EXPECT_TRUE(third.waitClosed());
    EXPECT_TRUE(third.socket().readAll().isEmpty());

    // The freed slot is the next one taken, and a new connection there starts logged out.
    first->socket().disconnectFromHost();
    first->waitClosed();
    first.reset();
    // The closed count is 42: the probe, forty storm clients and first. The refused third is not
    // counted.
    ASSERT_TRUE(server.waitForOutput(closed, before + 41));
    Client fourth;
    ASSERT_TRUE(fourth.connectTo(server.port()));
    EXPECT_EQ(fourth.request(QStringLiteral("QV35ECHOSV00")),
              QStringLiteral("QV35ECHOSV01000000連線密碼錯誤"));
    EXPECT_TRUE(fourth.login());

    EXPECT_TRUE(server.waitForOutput(QStringLiteral("超過最大連線數, 拒絕連線要求")));
    const QString out = server.output();
    EXPECT_EQ(out.count(closed), before + 41) << out.toStdString();
    // The fourth connection took slot 1 again.
    ASSERT_TRUE(server.waitForOutput(accepted, acceptedBefore + 43));
    // The accepted count is 44: the probe, forty storm clients, first, second and fourth, never
    // third. The text after the last accept marker starts with the slot number.
    EXPECT_TRUE(server.output().section(accepted, -1).startsWith(QStringLiteral("1)")))
        << server.output().right(1500).toStdString();

    // The exit says goodbye to every connected client.
    ASSERT_TRUE(server.stop());
    // The notice is TCPCLS with code 00, a zero count and an ETX, nineteen bytes in all.
    const QByteArray notice("QV35TCPCLS00000000\x03", 19);
    EXPECT_EQ(second.readReply(), notice);
    EXPECT_EQ(fourth.readReply(), notice);
}

// Without a window nobody could start the service again: the process says
// why and ends with a failure, so its service manager tries again.
TEST(ProtocolServer, PortAlreadyTakenEndsTheProcessWithAFailure) {
    ServerProcess server;
    QTcpServer squatter;
    // Another socket holds the port on all IPv4 addresses, so the server cannot listen there.
    ASSERT_TRUE(squatter.listen(QHostAddress::AnyIPv4, server.port()));
    ASSERT_TRUE(server.launch());
    EXPECT_TRUE(server.waitForError(QStringLiteral("(cmdStart_Click)")));
    // The process must end on its own, with a normal exit and code 1.
    ASSERT_TRUE(server.process().waitForFinished(20000));
    EXPECT_EQ(server.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.process().exitCode(), 1);
    EXPECT_TRUE(server.errors().contains(QStringLiteral("無法接聽通訊埠 %1").arg(server.port())))
        << server.errors().toStdString();
    EXPECT_FALSE(server.output().contains(QStringLiteral("接受連線")));
}

TEST(ProtocolServer, BrokenMainConnectionEndsTheProcess) {
    ServerProcess server;
    // The main connection string names a missing SQLite file and carries a password.
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNT"),
                  QStringLiteral("Provider=SQLite;Data Source=missing.db;Password=topsecret"));
    ASSERT_TRUE(server.launch());
    ASSERT_TRUE(server.process().waitForFinished(10000));
    EXPECT_NE(server.process().exitCode(), 0);
    const QString err = server.errors();
    EXPECT_TRUE(err.contains(QStringLiteral("連線失敗!"))) << err.toStdString();
    // The failure is reported without the connection string's password.
    EXPECT_FALSE(err.contains(QStringLiteral("topsecret")));
}

} // namespace
