#include "commands/FtpClient.h"
#include "commands/FtpTransfer.h"
#include "support/FtpTestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tcpsrv;
using tcpsrv::test::FtpTestServer;

namespace {

// Bytes a text-mode transfer would change: CR LF, a lone LF, NUL and high bytes.
const QByteArray kBinary =
    QByteArray("line\r\nnext\nnul:") + QByteArray(1, '\0') + QByteArray("\xff\xfe end");

class FtpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir().mkpath(remote(QStringLiteral("DATA"))));
        ASSERT_TRUE(QDir().mkpath(local()));
        ASSERT_TRUE(server_.start(remote(), QStringLiteral("plumb"), QStringLiteral("secret")));
    }

    QString remote(const QString& name = QString()) const {
        return dir_.filePath(QStringLiteral("remote/") + name);
    }
    QString local(const QString& name = QString()) const {
        return dir_.filePath(QStringLiteral("local/") + name);
    }

    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
    }
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    FtpServer account(const QString& folder, const QString& password = QStringLiteral("secret")) const {
        return FtpServer{QStringLiteral("127.0.0.1"), server_.port(), QStringLiteral("plumb"), password,
                         folder};
    }

    QTemporaryDir dir_;
    FtpTestServer server_;
};

TEST_F(FtpClientTest, DownloadsOneFileWholeAndUnchanged) {
    write(remote(QStringLiteral("DATA/SALE.TXT")), kBinary);
    write(local(QStringLiteral("SALE.TXT")), "older copy that is longer than the new one");
    for (const QString& folder :
         {QStringLiteral("DATA"), QStringLiteral("/DATA"), QStringLiteral("DATA\\")}) {
        const FtpOutcome out = FtpClient(account(folder)).download(local(), QStringLiteral("SALE.TXT"));
        ASSERT_TRUE(out.ok) << folder.toStdString() << ": " << out.message.toStdString();
        EXPECT_EQ(out.names, QStringList{QStringLiteral("SALE.TXT")});
        EXPECT_EQ(read(local(QStringLiteral("SALE.TXT"))), kBinary);
    }
}

TEST_F(FtpClientTest, PatternFetchesEveryMatchingPlainFile) {
    write(remote(QStringLiteral("DATA/A1.TXT")), "one");
    write(remote(QStringLiteral("DATA/A2.TXT")), "two");
    write(remote(QStringLiteral("DATA/B.TXT")), "not wanted");
    ASSERT_TRUE(QDir().mkpath(remote(QStringLiteral("DATA/A3.TXT")))); // a folder is not fetched
    const FtpOutcome out =
        FtpClient(account(QStringLiteral("DATA"))).download(local(), QStringLiteral("A?.*"));
    ASSERT_TRUE(out.ok) << out.message.toStdString();
    QStringList names = out.names;
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("A1.TXT"), QStringLiteral("A2.TXT")}));
    EXPECT_EQ(read(local(QStringLiteral("A1.TXT"))), "one");
    EXPECT_EQ(read(local(QStringLiteral("A2.TXT"))), "two");
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("B.TXT"))));
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("A3.TXT"))));
}

TEST_F(FtpClientTest, DownloadFailuresAreNamed) {
    write(remote(QStringLiteral("DATA/SALE.TXT")), "x");
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const int closedPort = closed.serverPort();
    closed.close();

    const struct {
        const char* label;
        FtpServer server;
        const char* pattern;
        QString message;
    } cases[] = {
        {"wrong password", account(QStringLiteral("DATA"), QStringLiteral("wrong")), "SALE.TXT",
         QStringLiteral("無法登入FTP")},
        {"missing folder", account(QStringLiteral("NOPE")), "SALE.TXT",
         QStringLiteral("無法CD到下載目錄:NOPE")},
        {"no such file", account(QStringLiteral("DATA")), "GONE.TXT", QStringLiteral("沒有下載檔案..")},
        {"no match", account(QStringLiteral("DATA")), "*.MDB", QStringLiteral("沒有下載檔案..")},
        {"nobody listening",
         FtpServer{
             QStringLiteral("127.0.0.1"), closedPort, QStringLiteral("plumb"), QStringLiteral("secret"), {}},
         "SALE.TXT", QStringLiteral("無法登入FTP")},
    };
    for (const auto& c : cases) {
        const FtpOutcome out = FtpClient(c.server).download(local(), QString::fromUtf8(c.pattern));
        EXPECT_FALSE(out.ok) << c.label;
        EXPECT_EQ(out.message, c.message) << c.label;
    }
    EXPECT_TRUE(QDir(local()).isEmpty());
}

TEST_F(FtpClientTest, UploadsBinaryAndNamesItsFailures) {
    write(local(QStringLiteral("UP.BIN")), kBinary);
    FtpOutcome out = FtpClient(account(QStringLiteral("DATA")))
                         .upload(local(QStringLiteral("UP.BIN")), QStringLiteral("SENT.BIN"));
    ASSERT_TRUE(out.ok) << out.message.toStdString();
    EXPECT_EQ(read(remote(QStringLiteral("DATA/SENT.BIN"))), kBinary);

    out = FtpClient(account(QString())).upload(local(QStringLiteral("UP.BIN")), QStringLiteral("TOP.BIN"));
    ASSERT_TRUE(out.ok) << out.message.toStdString();
    EXPECT_EQ(read(remote(QStringLiteral("TOP.BIN"))), kBinary);

    out = FtpClient(account(QStringLiteral("NOPE")))
              .upload(local(QStringLiteral("UP.BIN")), QStringLiteral("X.BIN"));
    EXPECT_EQ(out.message, QStringLiteral("無法CD到上傳目錄:NOPE"));
    out = FtpClient(account(QStringLiteral("DATA"), QStringLiteral("wrong")))
              .upload(local(QStringLiteral("UP.BIN")), QStringLiteral("X.BIN"));
    EXPECT_EQ(out.message, QStringLiteral("無法登入FTP"));
    EXPECT_FALSE(out.ok);
}

TEST(FtpLimitsTest, SilentPeerIsGivenUp) {
    // The kernel completes the connection, but nothing ever answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QTemporaryDir dir;
    FtpLimits limits;
    limits.responseSeconds = 1;
    limits.stallSeconds = 1;
    QElapsedTimer clock;
    clock.start();
    const FtpOutcome out = FtpClient(FtpServer{QStringLiteral("127.0.0.1"),
                                               silent.serverPort(),
                                               QStringLiteral("u"),
                                               QStringLiteral("p"),
                                               {}},
                                     limits)
                               .download(dir.path(), QStringLiteral("X"));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, QStringLiteral("無法登入FTP"));
    EXPECT_LT(clock.elapsed(), 30000);
}

TEST_F(FtpClientTest, TransferRunsOffTheCallingThread) {
    FtpTestServer slow;
    ASSERT_TRUE(slow.start(remote(), QStringLiteral("plumb"), QStringLiteral("secret"), 20000));
    write(remote(QStringLiteral("DATA/BIG.BIN")), QByteArray(60000, 'z')); // about three seconds at that rate

    QThread* workerThread = nullptr;
    FtpServer server = account(QStringLiteral("DATA"));
    server.port = slow.port();
    FtpTransfer transfer([&workerThread, server, folder = local()] {
        workerThread = QThread::currentThread();
        return FtpClient(server).download(folder, QStringLiteral("BIG.BIN"));
    });
    QThread* finishedOn = nullptr;
    QObject::connect(&transfer, &FtpTransfer::finished,
                     [&finishedOn] { finishedOn = QThread::currentThread(); });
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);

    QSignalSpy done(&transfer, &FtpTransfer::finished);
    transfer.start();
    ASSERT_TRUE(done.wait(30000));
    const FtpOutcome out = done.at(0).at(0).value<FtpOutcome>();
    EXPECT_TRUE(out.ok) << out.message.toStdString();
    EXPECT_EQ(read(local(QStringLiteral("BIG.BIN"))).size(), 60000);
    EXPECT_NE(workerThread, QThread::currentThread());
    EXPECT_EQ(finishedOn, QThread::currentThread());
    EXPECT_GT(ticks, 5); // the calling thread's events kept running meanwhile
}

} // namespace
