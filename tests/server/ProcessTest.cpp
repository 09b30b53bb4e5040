#include "base/Ini.h"
#include "support/TestHome.h"
#include "text/Big5.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <csignal>

#include <unistd.h>

using namespace tcpsrv;
using tcpsrv::test::TestHome;

namespace {

class ProcessTest : public TestHome {
protected:
    // A ready home (demo shop on SQLite) whose echo section is still unwritten.
    void makeHome() {
        QProcess demo;
        demo.start(QStringLiteral(TCPSRV_BIN), {QStringLiteral("--create-demo"), folder()});
        ASSERT_TRUE(demo.waitForFinished(30000));
        ASSERT_EQ(demo.exitCode(), 0);
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        WriteIni(path(QStringLiteral("tcpsrv.INI")), QStringLiteral("PARAM"), QStringLiteral("PORTNO"),
                 QString::number(probe.serverPort()));
        // The demo's web console stays off: several test servers run at once.
        WriteIni(path(QStringLiteral("tcpsrv.INI")), QStringLiteral("PARAM"), QStringLiteral("WebPort"),
                 QStringLiteral("0"));
        ASSERT_EQ(
            ReadIni(path(QStringLiteral("tcpsrv.INI")), QStringLiteral("ECHO"), QStringLiteral("PortNo")),
            QString());
    }
    void start(QProcess& p, const QStringList& extra = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TCPSRV_BIN),
                QStringList{QStringLiteral("--home"), folder(), QStringLiteral("--headless")} + extra);
        ASSERT_TRUE(p.waitForStarted(5000));
    }
    // Waits until the file holds the text or the deadline passes.
    bool waitForFile(const QString& name, const QByteArray& text, int ms) {
        return QTest::qWaitFor([&] { return readBytes(name).contains(text); }, ms);
    }
};

TEST_F(ProcessTest, HeadlessRunStartsOnceAndExitsCleanlyOnSigterm) {
    makeHome();
    QProcess server;
    start(server, {QStringLiteral("--start-delay"), QStringLiteral("1")});
    ASSERT_TRUE(waitForFile(QStringLiteral("tcpsrv.LOG"), "TimerStart_Timer", 10000));

    // The trace line has the timestamped form, in code page 950 with CR LF.
    const QByteArray log = readBytes(QStringLiteral("tcpsrv.LOG"));
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d => TimerStart_Timer\r\n"))
                    .match(QString::fromLatin1(log))
                    .hasMatch())
        << log.toStdString();

    const QString ini = path(QStringLiteral("tcpsrv.INI"));
    EXPECT_EQ(ReadIni(ini, QStringLiteral("ECHO"), QStringLiteral("CycleTime")), QStringLiteral("60"));
    EXPECT_EQ(ReadIni(ini, QStringLiteral("ECHO"), QStringLiteral("PortNo")), QStringLiteral("1777"));
    EXPECT_EQ(ReadIni(ini, QStringLiteral("ECHO"), QStringLiteral("Password")), QStringLiteral("9416"));
    EXPECT_TRUE(QDir(path(QStringLiteral("LOG"))).exists());

    // A second server on the same home leaves at once, naming the first, with
    // the status the service's unit does not restart on.
    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 3);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    EXPECT_EQ(QString::fromUtf8(second.readAllStandardError()),
              QStringLiteral("tcpsrv: another instance runs on %1 (pid %2)\n")
                  .arg(folder())
                  .arg(server.processId()));
    EXPECT_EQ(server.state(), QProcess::Running);

    server.terminate();
    ASSERT_TRUE(server.waitForFinished(5000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    const QString out = QString::fromUtf8(server.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("本作業30秒後自動啟動"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[START] Listening to port: "))) << out.toStdString();

    // The exit saved the connection password for the next start.
    const QByteArray settings = readBytes(QStringLiteral("config/tcpsrv/user-settings.ini"));
    EXPECT_TRUE(settings.contains("[Zelo\\tcpsrv]\nLoginPWD=9416")) << settings.toStdString();
}

TEST_F(ProcessTest, SigintIsAnExitToo) {
    makeHome();
    QProcess server;
    start(server, {QStringLiteral("--start-delay"), QStringLiteral("60")});
    ASSERT_TRUE(server.waitForReadyRead(5000));
    ::kill(static_cast<pid_t>(server.processId()), SIGINT);
    ASSERT_TRUE(server.waitForFinished(5000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_FALSE(readBytes(QStringLiteral("tcpsrv.LOG")).contains("TimerStart_Timer"));
}

// A home the server cannot write: it says why on stderr and ends with a
// failure, so the service manager tries again.
TEST_F(ProcessTest, AHomeItCannotWriteIsSaidAndFails) {
    makeHome();
    QFile::remove(path(QStringLiteral("tcpsrv.lock")));
    ASSERT_TRUE(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    QProcess server;
    server.setProcessEnvironment(env);
    QStringList arguments{QStringLiteral("--home"), folder(), QStringLiteral("--headless")};
    // root writes anywhere; without that capability it meets the mode like anyone.
    if (geteuid() == 0)
        server.start(QStringLiteral("setpriv"),
                     QStringList{QStringLiteral("--bounding-set=-dac_override,-dac_read_search"),
                                 QStringLiteral("--inh-caps=-dac_override,-dac_read_search"),
                                 QStringLiteral(TCPSRV_BIN)} +
                         arguments);
    else
        server.start(QStringLiteral(TCPSRV_BIN), arguments);
    const bool finished = server.waitForFinished(20000);
    QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(finished);
    EXPECT_EQ(server.exitCode(), 1);
    const QString err = QString::fromUtf8(server.readAllStandardError());
    EXPECT_TRUE(err.startsWith(QStringLiteral("tcpsrv: cannot start on %1: cannot open ").arg(folder())))
        << err.toStdString();
}

} // namespace
