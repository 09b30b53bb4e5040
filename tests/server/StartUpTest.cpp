/*
 * Checks how ServerHost::startUp reads the program's INI file and per-user settings from a test
 * folder. It covers the defaults it falls back to, the ECHO values it writes back, how MaxClients
 * is validated, and whether the automatic start is scheduled. The program name chooses both the
 * file names and the settings section, and process-wide settings follow the most recent start.
 * Further tests cover saving the password on exit, log rotation done by InitGlobal, and
 * reloadSettings and setConnectionPassword applying changes to a running host.
 */
#include "base/Ini.h"
#include "base/UserSettings.h"
#include "logs/LogHub.h"
#include "protocol/ConsoleState.h"
#include "server/ProcessStartup.h"
#include "server/ServerHost.h"
#include "support/TestHome.h"

#include <QDir>
#include <QSignalSpy>

using namespace tcpsrv;
using tcpsrv::test::ConsoleTestHome;
using tcpsrv::test::TestHome;

namespace {

class StartUpTest : public ConsoleTestHome {
protected:
    // The program name defaults to tcpsrv. As PerUserSettingsAreReadForThisProgram shows, it
    // selects the INI and LOG file names and the per-user settings section.
    bool startUp(ServerHost& host, const QString& prog = QStringLiteral("tcpsrv")) {
        return host.startUp(ServerHost::Options{folder(), prog, QString(), 3600, false});
    }
    QString ini(const char* section, const char* key) const {
        return ReadIni(path(QStringLiteral("tcpsrv.INI")), QLatin1String(section), QLatin1String(key));
    }
};

TEST_F(StartUpTest, EmptyConfigurationGivesDefaultsAndWritesEchoBack) {
    // With an empty file, no key is present, so every value below is a default.
    writeBytes(QStringLiteral("tcpsrv.INI"), QByteArray());
    // The spy exists before startUp so the single status message it emits is caught.
    QSignalSpy status(&LogHub::instance(), &LogHub::statusChanged);
    ServerHost host;
    ASSERT_TRUE(startUp(host));
    const ConsoleState& s = host.state();
    EXPECT_EQ(s.ListenPort, QStringLiteral("3501"));
    EXPECT_EQ(s.APID, QStringLiteral("QV35"));
    EXPECT_EQ(s.MaxClients, 32);
    EXPECT_EQ(s.Caption, QStringLiteral("通訊服務-餐飲系統"));
    EXPECT_EQ(s.ConnectionPassword, QStringLiteral("9416"));
    EXPECT_EQ(s.CountFormat, QStringLiteral("000000"));
    EXPECT_EQ(s.ETX, QChar(3));
    EXPECT_EQ(s.CycleTime, 60);
    EXPECT_EQ(s.Mode, QStringLiteral("4.4"));
    EXPECT_TRUE(host.automaticStartPending());
    EXPECT_TRUE(QDir(path(QStringLiteral("LOG"))).exists());

    // The ECHO values are written into the file, even though it started empty.
    EXPECT_EQ(ini("ECHO", "CycleTime"), QStringLiteral("60"));
    EXPECT_EQ(ini("ECHO", "PortNo"), QStringLiteral("1777"));
    EXPECT_EQ(ini("ECHO", "Password"), QStringLiteral("9416"));
    // Port and id are not written back.
    EXPECT_EQ(ini("PARAM", "PORTNO"), QString());
    EXPECT_EQ(ini("PARAM", "APID"), QString());

    // Exactly one status change is expected, carrying the automatic-start notice text and the
    // number 2 as its second argument.
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(status[0][0].toString(), QStringLiteral("本作業30秒後自動啟動"));
    EXPECT_EQ(status[0][1].toInt(), 2);
}

TEST_F(StartUpTest, ConfiguredValues) {
    // The user id is 30 characters long and CycleTime is negative, to exercise both rules below.
    writeBytes(QStringLiteral("tcpsrv.INI"),
               "[PARAM]\r\nPORTNO=4000\r\nAPID=QV36\r\nMaxClients=2\r\nDefUserID=" + QByteArray(30, 'u') +
                   "\r\n[ECHO]\r\nCycleTime=-5\r\nPassword=77\r\n");
    ServerHost host;
    ASSERT_TRUE(startUp(host));
    EXPECT_EQ(host.state().ListenPort, QStringLiteral("4000"));
    EXPECT_EQ(host.state().APID, QStringLiteral("QV36"));
    EXPECT_EQ(host.state().MaxClients, 2);
    // The negative CycleTime is replaced by 60, and the corrected value is also written back to
    // the file.
    EXPECT_EQ(host.state().CycleTime, 60);
    EXPECT_EQ(ini("ECHO", "CycleTime"), QStringLiteral("60"));
    EXPECT_EQ(host.state().EchoPassword, QStringLiteral("77"));
    EXPECT_EQ(processSettings().UserID, QString(30, QLatin1Char('u'))); // a configured id is not cut
}

TEST_F(StartUpTest, MaxClientsRules) {
    // A value of 0, a non-number or an empty value falls back to 32. A negative value such as -3
    // is kept as given. 40000 is kept, but the automatic start is withheld and an error entry is
    // logged.
    const struct {
        const char* text;
        long clients;
        bool autoStart;
    } cases[] = {{"0", 32, true}, {"abc", 32, true}, {"", 32, true},
                 {"5", 5, true},  {"-3", -3, true},  {"40000", 40000, false}};
    for (const auto& c : cases) {
        // Each case overwrites the same key and uses a fresh ServerHost, so no case sees another's
        // state.
        WriteIni(path(QStringLiteral("tcpsrv.INI")), QStringLiteral("PARAM"), QStringLiteral("MaxClients"),
                 QString::fromUtf8(c.text));
        ServerHost host;
        ASSERT_TRUE(startUp(host));
        EXPECT_EQ(host.state().MaxClients, c.clients) << c.text;
        EXPECT_EQ(host.automaticStartPending(), c.autoStart) << c.text;
    }
    // Too many slots is a loud "InitForm" entry.
    EXPECT_TRUE(readBytes(QStringLiteral("tcpsrv.ERR")).contains("(InitForm)"));
}

TEST_F(StartUpTest, PerUserSettingsAreReadForThisProgram) {
    // Entries are stored under a first name, a program name and a key. Only those whose program
    // name matches the running program apply to it.
    UserSettings store;
    store.save(QStringLiteral("Zelo"), QStringLiteral("tcpsrv"), QStringLiteral("LoginPWD"),
               QStringLiteral("2468"));
    store.save(QStringLiteral("ZORBINE"), QStringLiteral("tcpsrv"), QStringLiteral("ShutDownTime"),
               QStringLiteral("23:30"));
    store.save(QStringLiteral("Zelo"), QStringLiteral("other"), QStringLiteral("LoginPWD"),
               QStringLiteral("1111"));
    ServerHost host;
    ASSERT_TRUE(startUp(host));
    // Only the tcpsrv entries are read here; the entry saved for program other does not replace
    // the password.
    EXPECT_EQ(host.state().ConnectionPassword, QStringLiteral("2468"));
    EXPECT_EQ(host.state().ShutDownTime, QStringLiteral("23:30"));

    // The same program under another name has its own files and section.
    ServerHost other;
    // Started as other, the host reads other's entries and uses other.INI and other.LOG in the
    // same folder.
    ASSERT_TRUE(startUp(other, QStringLiteral("other")));
    EXPECT_EQ(other.state().ConnectionPassword, QStringLiteral("1111"));
    // processSettings is process-wide and now reflects the most recent startUp.
    EXPECT_EQ(processSettings().LogFile, QDir(folder()).absoluteFilePath(QStringLiteral("other.LOG")));
    EXPECT_EQ(ReadIni(path(QStringLiteral("other.INI")), QStringLiteral("ECHO"), QStringLiteral("PortNo")),
              QStringLiteral("1777"));
}

TEST_F(StartUpTest, ExitSavesThePassword) {
    ServerHost host;
    ASSERT_TRUE(startUp(host));
    host.state().ConnectionPassword = QStringLiteral("1357");
    // exitServer emits exitFinished before it returns, which is why the count is checked without
    // waiting.
    QSignalSpy finished(&host, &ServerHost::exitFinished);
    host.exitServer();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(
        UserSettings().read(QStringLiteral("Zelo"), QStringLiteral("tcpsrv"), QStringLiteral("LoginPWD")),
        QStringLiteral("1357"));
}

// A log over the limit is kept as .1 (the log of the crash the server was
// just restarted from), older copies shift up and the sixth goes.
TEST_F(StartUpTest, LogsOverTheLimitAreKeptAsOlderCopiesAtStartUp) {
    // One byte over 102400, so this log is rotated, while the ERR file of exactly 102400 bytes
    // below is not.
    writeBytes(QStringLiteral("tcpsrv.LOG"), QByteArray(102401, 'x'));
    // Each older copy holds its own number, so after the shift copy n must hold n-1 and the old
    // fifth copy is dropped.
    for (int n = 1; n <= 5; ++n)
        writeBytes(QStringLiteral("tcpsrv.LOG.%1").arg(n), QByteArray::number(n));
    writeBytes(QStringLiteral("tcpsrv.ERR"), QByteArray(102400, 'x'));
    // Rotation happens inside InitGlobal, so it is called directly without a ServerHost.
    ASSERT_TRUE(InitGlobal(QStringLiteral("tcpsrv.INI"), folder(), QStringLiteral("tcpsrv")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("tcpsrv.LOG"))));
    EXPECT_EQ(readBytes(QStringLiteral("tcpsrv.LOG.1")), QByteArray(102401, 'x'));
    for (int n = 2; n <= 5; ++n)
        EXPECT_EQ(readBytes(QStringLiteral("tcpsrv.LOG.%1").arg(n)), QByteArray::number(n - 1));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("tcpsrv.LOG.6"))));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("tcpsrv.ERR"))).size(), 102400);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("tcpsrv.ERR.1"))));
}

TEST_F(StartUpTest, ConsoleSettingsTakeEffectAtOnce) {
    ServerHost host;
    ASSERT_TRUE(startUp(host));
    // Spying before the changes counts both console updates that follow.
    QSignalSpy shown(&host, &ServerHost::consoleChanged);

    // After the settings dialog: the timers' values are read again.
    WriteIni(path(QStringLiteral("tcpsrv.INI")), QStringLiteral("ECHO"), QStringLiteral("CycleTime"),
             QStringLiteral("120"));
    // An empty PortNo falls back to the default 1777 on reload.
    WriteIni(path(QStringLiteral("tcpsrv.INI")), QStringLiteral("ECHO"), QStringLiteral("PortNo"), QString());
    WriteIni(path(QStringLiteral("tcpsrv.INI")), QStringLiteral("ECHO"), QStringLiteral("ServerIP"),
             QStringLiteral("10.0.0.7"));
    SaveUserSetting(QStringLiteral("ZORBINE"), QStringLiteral("tcpsrv"), QStringLiteral("ShutDownTime"),
                    QStringLiteral("07:30"));
    // reloadSettings reads the INI file and the per-user store again, as after the settings
    // dialog.
    host.reloadSettings();
    EXPECT_EQ(host.state().CycleTime, 120);
    EXPECT_EQ(host.state().EchoPort, QStringLiteral("1777"));
    EXPECT_EQ(host.state().EchoServerIP, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(host.state().ShutDownTime, QStringLiteral("07:30"));

    // A new connection password is kept before it is used.
    ASSERT_TRUE(host.setConnectionPassword(QStringLiteral("ABCD1234")));
    EXPECT_EQ(host.state().ConnectionPassword, QStringLiteral("ABCD1234"));
    EXPECT_EQ(GetUserSetting(QStringLiteral("Zelo"), QStringLiteral("tcpsrv"), QStringLiteral("LoginPWD")),
              QStringLiteral("ABCD1234"));
    // reloadSettings and setConnectionPassword together emit consoleChanged twice.
    EXPECT_EQ(shown.size(), 2);
}

} // namespace
