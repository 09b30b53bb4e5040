/*
 * Drives a running server over its client protocol to check the administration commands. It covers
 * listing, renaming, deleting and running files on a drive C: kept under the test home, message
 * files, the settings view, FTP get and put, and restart. One server process and one FTP test
 * server are shared by every AdminCommandsTest test; they are set up once in SetUpTestSuite, and
 * each test logs in a client of its own. The two RestartTest tests start their own servers because
 * they end or restart the process. Replies are compared as whole strings, so any change to a
 * reply's command, status digits or text breaks these tests.
 */
#include "base/UserSettings.h"
#include "support/FtpTestServer.h"
#include "support/ServerProcess.h"
#include "support/TestHome.h"
#include "text/Big5.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace tcpsrv;
using tcpsrv::test::Client;
using tcpsrv::test::FtpTestServer;
using tcpsrv::test::ServerProcess;
using tcpsrv::test::waitForFile;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file simply compares unequal
// to the expected content.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Parent folders are made first, so callers can write anywhere under the home. ASSERT_TRUE only
// returns from this helper, so a failed open marks the test failed but lets the caller go on.
// Owner read, write and execute are set only when executable is true, which the fake xdg-open and
// the shell jobs need.
void writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
    f.close();
    if (executable) f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// One server for the file, registry and FTP commands, with drive C: under
// its home, a recorder in place of the desktop's "Open" and a real FTP
// server (throttled, so a large file takes seconds) on 127.0.0.1.
class AdminCommandsTest : public ::testing::Test {
protected:
    // Runs once before the suite. The fake xdg-open writes its first argument into home/opened, so
    // the exec test can see which document the server handed to the desktop.
    static void SetUpTestSuite() {
        server = new ServerProcess();
        const QString home = server->home();
        QDir().mkpath(home + QStringLiteral("/drives/c/QV35/EXE"));
        QDir().mkpath(home + QStringLiteral("/drives/c/QV35/DAT"));
        QDir().mkpath(home + QStringLiteral("/ftp/DATA"));
        writeFile(home + QStringLiteral("/bin/xdg-open"),
                  "#!/bin/sh\nprintf '%s\\n' \"$1\" > " +
                      QFile::encodeName(home + QStringLiteral("/opened")) + "\n",
                  true);
        ftp = new FtpTestServer();
        ASSERT_TRUE(ftp->start(home + QStringLiteral("/ftp"), QStringLiteral("plumb"),
                               QStringLiteral("plumb"), 20000));
        // FtpPort is written from ftp->port() only after ftp->start, so the server started below
        // is pointed at this FTP server.
        server->setIni(QStringLiteral("PARAM"), QStringLiteral("FtpPort"), QString::number(ftp->port()));
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(home + QStringLiteral("/bin")) + ':' + oldPath);
        // The result is kept so PATH is restored before the assertion; an ASSERT that failed first
        // would return and leave the test process with the changed PATH.
        const bool started = server->start();
        qputenv("PATH", oldPath);
        ASSERT_TRUE(started) << server->errors().toStdString();
    }
    // Both pointers are reset so the suite's statics do not dangle after teardown.
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        delete ftp;
        ftp = nullptr;
    }
    // The server is shared, but each test gets its own logged-in connection, which the fixture
    // destroys after the test.
    void SetUp() override {
        ASSERT_TRUE(server);
        ASSERT_TRUE(client.connectTo(server->port()));
        ASSERT_TRUE(client.login());
    }
    // The branch account as the branch data transfer job leaves it (FTPGET
    // upper-cases what the request names, so the lower-case account comes from here).
    static void saveFtpAccount() {
        // These values go into the same user-settings.ini the server is started with.
        // RegistryViewHidesPasswords removes FtpPassword at its end, so each FTP test saves the
        // account again before asking for a transfer.
        const QString app = QStringLiteral("QVSendWNT");
        ASSERT_TRUE(settings().save(app, QStringLiteral("FTP"), QStringLiteral("FtpUserName"),
                                    QStringLiteral("plumb")));
        ASSERT_TRUE(settings().save(app, QStringLiteral("FTP"), QStringLiteral("FtpPassword"),
                                    QStringLiteral("plumb")));
    }
    static QString home(const QString& name) { return server->home() + QLatin1Char('/') + name; }
    // Builds a new UserSettings on each call, always over the same file under the server's config
    // home.
    static UserSettings settings() {
        return UserSettings(server->configHome() + QStringLiteral("/tcpsrv/user-settings.ini"));
    }

    // Shared by every test of the suite, created in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static ServerProcess* server;
    static FtpTestServer* ftp;
    // One connection per test, made in SetUp.
    Client client;
};

ServerProcess* AdminCommandsTest::server = nullptr;
FtpTestServer* AdminCommandsTest::ftp = nullptr;

TEST_F(AdminCommandsTest, FileCommandsAnswerWithWindowsPathsAndRefuseEscapes) {
    writeFile(home(QStringLiteral("drives/c/QV35/EXE/README.TXT")), "r");
    writeFile(home(QStringLiteral("drives/c/QV35/DAT/SALE.MDB")), "sale");
    // Lies in the home but outside drives/c; the escape cases below must leave its content "keep".
    writeFile(home(QStringLiteral("outside.txt")), "keep");

    // The listing begins with a header row ended by ';', then one entry per file with
    // tab-separated fields, and each path is given as a Windows path.
    const QString listing = client.request(QStringLiteral("QV35LSFILE00"));
    EXPECT_TRUE(
        listing.startsWith(QStringLiteral("QV35LSFILE00000000檔案名稱\t建立時間\t存取時間\t修改時間;")))
        << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral(";C:\\QV35\\EXE\\README.TXT\t"))) << listing.toStdString();

    // The cases run in order and share the drive. The rename creates SALE.OLD. The refused rename
    // must leave it in place, and the later delete removes it.
    const struct {
        QString request;
        QString reply;
    } cases[] = {
        {QStringLiteral("QV35LSFILE00XXXXXXC:\\TEMP\\REPORT.TXT"),
         QStringLiteral("QV35LSFILE14000000C:\\TEMP不存在")},
        {QStringLiteral("QV35lsfile00XXXXXXC:\\..\\*.*"), QStringLiteral("QV35lsfile14000000C:\\..不存在")},
        {QStringLiteral("QV35RENAME00XXXXXXC:\\QV35\\DAT\\SALE.MDB,C:\\QV35\\DAT\\SALE.OLD"),
         QStringLiteral("QV35RENAME00000000C:\\QV35\\DAT\\SALE.OLD")},
        {QStringLiteral("QV35RENAME00XXXXXXC:\\QV35\\DAT\\SALE.OLD,C:\\..\\..\\outside.txt"),
         QStringLiteral("QV35RENAME15000000C:\\..\\..\\outside.txt不存在")},
        {QStringLiteral("QV35DELRFL00DEL C:\\QV35\\DAT\\NONE.MDB"),
         QStringLiteral("QV35DELRFL16000000C:\\QV35\\DAT\\NONE.MDB不存在")},
        {QStringLiteral("QV35DELRFL00DEL ") + home(QStringLiteral("outside.txt")),
         QStringLiteral("QV35DELRFL16000000") + home(QStringLiteral("outside.txt")) +
             QStringLiteral("不存在")},
        {QStringLiteral("QV35DELRFL00DEL C:\\QV35\\DAT\\SALE.OLD"),
         QStringLiteral("QV35DelRFL00000000成功刪除檔案")},
        {QStringLiteral("QV35EXECFL00RUN"), QStringLiteral("QV35EXECFL17000000指令格式錯誤")},
    };
    // Escapes through "..", or through an absolute host path, get the same status digits as a
    // missing file. A lower-case command comes back lower-case.
    for (const auto& c : cases)
        EXPECT_EQ(client.request(c.request), c.reply) << c.request.toStdString();
    // Confirms that the DELRFL case really deleted the file the RENAME case had created.
    EXPECT_FALSE(QFile::exists(home(QStringLiteral("drives/c/QV35/DAT/SALE.OLD"))));
    EXPECT_EQ(readFile(home(QStringLiteral("outside.txt"))), "keep");
}

// job.sh sleeps one second before writing, so its mark can only be present at the reply if the
// server waited for it. $PWD in the mark checks that the program runs in its own folder.
TEST_F(AdminCommandsTest, ExecStartsProgramsAndOpensDocumentsWithoutWaiting) {
    // The program outlives the reply: it writes its mark a moment later.
    writeFile(home(QStringLiteral("drives/c/QV35/EXE/job.sh")),
              "#!/bin/sh\nsleep 1\necho \"ran in $PWD\" > " + QFile::encodeName(home(QStringLiteral("ran"))) +
                  "\n",
              true);
    EXPECT_EQ(client.request(QStringLiteral("QV35EXECFL00RUN C:\\QV35\\EXE\\job.sh")),
              QStringLiteral("QV35DelRFL00000000成功執行"));
    // Checked right after the reply: during the job's one-second sleep the mark must not exist
    // yet.
    EXPECT_FALSE(QFile::exists(home(QStringLiteral("ran"))));
    EXPECT_EQ(waitForFile(home(QStringLiteral("ran"))),
              "ran in " + QFile::encodeName(home(QStringLiteral("drives/c/QV35/EXE"))) + "\n");

    // Written without the execute flag. Despite the .exe name, the fake xdg-open must receive it,
    // which shows it was opened as a document.
    writeFile(home(QStringLiteral("drives/c/QV35/DAT/report.exe")), "not a program");
    EXPECT_EQ(client.request(QStringLiteral("QV35EXECFL00RUN C:\\QV35\\DAT\\report.exe")),
              QStringLiteral("QV35DelRFL00000000成功執行"));
    EXPECT_EQ(waitForFile(home(QStringLiteral("opened"))),
              QFile::encodeName(home(QStringLiteral("drives/c/QV35/DAT/report.exe"))) + "\n");
}

// Only this test sends RTMSGF, so exactly one MSG*.txt is expected in the DAT folder.
TEST_F(AdminCommandsTest, MessagesGoToTheDailyFileOfTheFileDatabase) {
    // The demo shop is an SQLite file: its data folder is C:\QV35\DAT.
    EXPECT_EQ(client.request(QStringLiteral("QV35RTMSGF00第一則 message")),
              QStringLiteral("QV35RTMSGF00000000"));
    const QDir dat(home(QStringLiteral("drives/c/QV35/DAT")));
    const QStringList files = dat.entryList({QStringLiteral("MSG*.txt")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QByteArray text = readFile(dat.filePath(files[0]));
    // The line is stored in Big5 and follows a CR LF, so it is compared with toBig5 of the sent
    // text.
    EXPECT_TRUE(text.endsWith("\r\n" + toBig5(QStringLiteral("第一則 message")) + "\r\n"))
        << text.toStdString();
}

// Checks that the settings view masks password values and lists only the applications the server
// exposes.
TEST_F(AdminCommandsTest, RegistryViewHidesPasswords) {
    ASSERT_TRUE(settings().save(QStringLiteral("QVSendWNT"), QStringLiteral("FTP"),
                                QStringLiteral("FtpPassword"), QStringLiteral("ftp-secret")));
    ASSERT_TRUE(settings().save(QStringLiteral("Microsoft"), QStringLiteral("X"), QStringLiteral("Y"),
                                QStringLiteral("z")));
    const QString reply = client.request(QStringLiteral("QV35GETREG00XXXXXX"));
    // The reply's command is SCHEMA, not GETREG, and its header row names three key levels and the
    // value.
    EXPECT_TRUE(reply.startsWith(QStringLiteral("QV35SCHEMA00000000KEY 1\tKEY 2\tKEY 3\tValue;")))
        << reply.toStdString();
    EXPECT_TRUE(reply.contains(QStringLiteral("QVSendWNT\tFTP\tFtpPassword\t***")));
    EXPECT_FALSE(reply.contains(QStringLiteral("ftp-secret")));
    EXPECT_FALSE(reply.contains(QStringLiteral("Microsoft")));
    // Only five characters follow the command instead of six, which gives the format-error reply
    // with status 30.
    EXPECT_EQ(client.request(QStringLiteral("QV35GETREG00XXXXX")),
              QStringLiteral("QV35GETREG30000000指令格式錯誤"));
    // Removed so this test's password does not stay in the shared settings file; the FTP tests
    // save their own.
    settings().remove(QStringLiteral("QVSendWNT"), QStringLiteral("FTP"), QStringLiteral("FtpPassword"));
}

TEST_F(AdminCommandsTest, FtpFetchesAndSendsFiles) {
    // The CR LF and the bytes 0x01 and 0xFF must arrive unchanged, which any line-ending or
    // encoding conversion would alter.
    writeFile(home(QStringLiteral("ftp/DATA/SALE.TXT")), "sale\r\n\x01\xff");
    saveFtpAccount();

    // Six ignored characters, the client's own machine, the saved account, the data folder.
    EXPECT_EQ(client.request(QStringLiteral("QV35FTPGET00XXXXXX/DATA,,SALE.TXT,HOST"), 30000),
              QStringLiteral("QV35FTPGET00000000C:\\QV35\\DAT\\SALE.TXT"));
    EXPECT_EQ(readFile(home(QStringLiteral("drives/c/QV35/DAT/SALE.TXT"))), "sale\r\n\x01\xff");

    // Three pieces: plumb/plumb on the client's machine; REG without a saved host too.
    writeFile(home(QStringLiteral("drives/c/QV35/DAT/UP.TXT")), "up");
    EXPECT_EQ(client.request(QStringLiteral("QV35FTPPUT00XXXXXXC:\\QV35\\DAT,DATA,UP.TXT"), 30000),
              QStringLiteral("QV35FTPPUT00000000UP.TXT"));
    EXPECT_EQ(readFile(home(QStringLiteral("ftp/DATA/UP.TXT"))), "up");
    // REG with an empty remote folder puts the file in the FTP root, which is home/ftp.
    EXPECT_EQ(client.request(QStringLiteral("QV35FTPPUT00XXXXXXC:\\QV35\\DAT,,UP.TXT,REG"), 30000),
              QStringLiteral("QV35FTPPUT00000000UP.TXT"));
    EXPECT_EQ(readFile(home(QStringLiteral("ftp/UP.TXT"))), "up");

    // With a wrong password the reply shows the user upper-cased and the password as ***. The
    // missing-file case keeps the saved lower-case account.
    const struct {
        QString request;
        QString reply;
    } cases[] = {
        {QStringLiteral("QV35FTPGET00XXXXXXDATA,C:\\QV35\\DAT"),
         QStringLiteral("QV35FTPGET22000000參數至要有三個")},
        {QStringLiteral("QV35ftpget00XXXXXXDATA,,SALE.TXT,HOST,plumb,wrong"),
         QStringLiteral("QV35ftpget22000000無法登入FTP,127.0.0.1,PLUMB,***")},
        {QStringLiteral("QV35FTPGET00XXXXXXDATA,,NONE.TXT,HOST"),
         QStringLiteral("QV35FTPGET22000000沒有下載檔案..,127.0.0.1,plumb,***")},
        {QStringLiteral("QV35FTPPUT00XXXXXXC:\\QV35\\DAT,DATA,Gone.txt"),
         QStringLiteral("QV35FTPPUT23000000Gone.txt不存在")},
        {QStringLiteral("QV35FTPPUT00XXXXXXC:\\QV35\\DAT,NOPE,UP.TXT"),
         QStringLiteral("QV35FTPPUT23000000無法CD到上傳目錄:NOPE")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(client.request(c.request, 30000), c.reply) << c.request.toStdString();
}

// BIG.BIN is large enough that the throttled FTP server takes seconds, so the second client's echo
// is answered while the transfer is still under way.
TEST_F(AdminCommandsTest, OtherClientsAreServedDuringATransferAndTheRequesterWaitsInOrder) {
    writeFile(home(QStringLiteral("ftp/DATA/BIG.BIN")), QByteArray(60000, 'b')); // about three seconds
    saveFtpAccount();
    // The transfer and a command behind it, sent together.
    client.send(QStringLiteral("QV35FTPGET00XXXXXXDATA,C:\\QV35\\IN,BIG.BIN,HOST"));
    client.send(QStringLiteral("QV35ECHOSV00"));

    Client other;
    ASSERT_TRUE(other.connectTo(server->port()));
    ASSERT_TRUE(other.login());
    EXPECT_EQ(other.request(QStringLiteral("QV35ECHOSV00")), QStringLiteral("QV35ECHOSV00000000127.0.0.1"));
    // C:\QV35\IN did not exist before; it is only expected once the transfer reply has come.
    EXPECT_FALSE(QFile::exists(home(QStringLiteral("drives/c/QV35/IN/BIG.BIN")))); // still on its way

    // readReply gives raw bytes, and each message ends with ETX (char 3). The FTPGET reply must
    // come before the echo that was sent after it on the same connection.
    EXPECT_EQ(fromBig5(client.readReply(30000)),
              QStringLiteral("QV35FTPGET00000000C:\\QV35\\IN\\BIG.BIN") + QChar(3));
    EXPECT_EQ(fromBig5(client.readReply()), QStringLiteral("QV35ECHOSV00000000127.0.0.1") + QChar(3));
    EXPECT_EQ(readFile(home(QStringLiteral("drives/c/QV35/IN/BIG.BIN"))).size(), 60000);
}

// RSTART without a restarter: the server starts again in the same process.
TEST(RestartTest, ServerStartsAgainInPlaceAfterTheCloseNotices) {
    // The requester and the bystander must both get the close notice before the server starts
    // over.
    ServerProcess server;
    ASSERT_TRUE(server.start());
    const qint64 pid = server.process().processId();
    Client requester;
    Client bystander;
    ASSERT_TRUE(requester.connectTo(server.port()) && requester.login());
    ASSERT_TRUE(bystander.connectTo(server.port()) && bystander.login());

    requester.send(QStringLiteral("QV35RSTART00"));
    const QString notice = QStringLiteral("QV35TCPCLS00000000") + QChar(3);
    EXPECT_EQ(fromBig5(requester.readReply()), notice);
    EXPECT_EQ(fromBig5(bystander.readReply()), notice);
    EXPECT_TRUE(requester.waitClosed(5000));

    // The count of 2 waits for the start line a second time, that is, after the restart.
    ASSERT_TRUE(server.waitForOutput(QStringLiteral("服務已啟動"), 2, 20000))
        << server.output().toStdString();
    Client fresh;
    // Connecting is retried in 500 ms attempts for up to 10 s, because the port is refused until
    // the restart has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fresh.connectTo(server.port(), 500); }, 10000));
    ASSERT_TRUE(fresh.login());
    EXPECT_TRUE(
        fresh.request(QStringLiteral("QV35LSINFO00")).startsWith(QStringLiteral("QV35LSINFO00000000")));
    // The same process id shows the restart happened in place, not through a new process.
    EXPECT_EQ(server.process().processId(), pid);
    EXPECT_EQ(server.process().state(), QProcess::Running);

    // The server records its own canonical binary path and a wait of 60 under ZORBINE/StartProg.
    const UserSettings settings(server.configHome() + QStringLiteral("/tcpsrv/user-settings.ini"));
    EXPECT_EQ(
        settings.read(QStringLiteral("ZORBINE"), QStringLiteral("StartProg"), QStringLiteral("WaitSeconds")),
        QStringLiteral("60"));
    EXPECT_EQ(
        settings.read(QStringLiteral("ZORBINE"), QStringLiteral("StartProg"), QStringLiteral("ProgName")),
        QFileInfo(QStringLiteral(TCPSRV_BIN)).canonicalFilePath());
}

// With the installation's restarter present, it is started and the server ends.
TEST(RestartTest, RestarterIsStartedAndTheServerEnds) {
    ServerProcess server;
    const QString mark = server.home() + QStringLiteral("/restarter-ran");
    // An executable StartProg in the home makes the server run it and then exit with code 0
    // instead of restarting in place.
    writeFile(server.home() + QStringLiteral("/StartProg"),
              "#!/bin/sh\necho ran > " + QFile::encodeName(mark) + "\n", true);
    ASSERT_TRUE(server.start());
    Client requester;
    ASSERT_TRUE(requester.connectTo(server.port()) && requester.login());
    requester.send(QStringLiteral("QV35RSTART00"));
    EXPECT_EQ(fromBig5(requester.readReply()), QStringLiteral("QV35TCPCLS00000000") + QChar(3));
    EXPECT_TRUE(server.process().waitForFinished(10000));
    EXPECT_EQ(server.process().exitCode(), 0);
    EXPECT_EQ(waitForFile(mark), "ran\n");
}

} // namespace
