/*
 * Checks how FtpCommand turns a GET or PUT request into a Plan, and how finish turns a transfer's
 * FtpOutcome into the reply text. Each test builds a fresh command with the prefix QV35, the test
 * home, an INI path under it and port 2121, so every planned server carries that port. A request
 * is six leading characters followed by comma-separated pieces. The account comes from those
 * pieces, from the saved settings or from built-in defaults. Planning a GET already touches the
 * disk: it makes the local folder and removes an old copy of the file, so the fixture's drive C
 * folders matter.
 */
#include "commands/FtpCommand.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>

using namespace tcpsrv;
using tcpsrv::test::TestHome;

namespace {

// The requesting terminal's address. The server falls back to it when a GET's host piece is HOST
// in any case, or when a PUT names no usable host.
const QString kClient = QStringLiteral("192.168.1.20");

class FtpCommandTest : public TestHome {
protected:
    // Every test gets drive C's OUT folder holding one small file, the source the PUT cases name;
    // drive C maps to drives/c below the home.
    void SetUp() override {
        TestHome::SetUp();
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("drives/c/OUT"))));
        writeBytes(QStringLiteral("drives/c/OUT/File.txt"), "x");
    }
    // Built anew on each call, so planGet, planPut and finish always run on a temporary command.
    FtpCommand command() const {
        return FtpCommand(QStringLiteral("QV35"), folder(), path(QStringLiteral("tcpsrv.INI")), 2121);
    }
};

// One request and the saved account it is planned with, next to the host, user and password the
// planned server must end up with.
struct AccountCase {
    const char* data;
    SavedFtpAccount saved;
    const char* host;
    const char* user;
    const char* password;
};

const SavedFtpAccount kSaved{QStringLiteral("10.0.0.9"), QStringLiteral("shopuser"),
                             QStringLiteral("shoppwd")};
// A default-constructed account that stands for no saved FTP settings. With it, a GET without a
// host piece is refused and a PUT falls back to its defaults.
const SavedFtpAccount kNothingSaved{};

TEST_F(FtpCommandTest, GetTakesTheAccountFromPiecesThenSavedSettings) {
    // On GET, the pieces after the file name are host, user and password. HOST in any case means
    // the client, and given values are uppercased. The saved password is used unless exactly three
    // account pieces are given, so an extra fourth piece keeps the given host and user but takes
    // the saved password.
    const AccountCase cases[] = {
        {"XXXXXX/DATA,,SALE.TXT,HOST", kSaved, "192.168.1.20", "shopuser", "shoppwd"},
        {"XXXXXXDATA,,SALE.TXT,host", kSaved, "192.168.1.20", "shopuser", "shoppwd"},
        {"XXXXXXDATA,,SALE.TXT", kSaved, "10.0.0.9", "shopuser", "shoppwd"},
        {"XXXXXXDATA,,SALE.TXT,ftp.branch,alice", kSaved, "FTP.BRANCH", "ALICE", "shoppwd"},
        {"XXXXXXDATA,,SALE.TXT,ftp.branch,alice,pw", kSaved, "FTP.BRANCH", "ALICE", "PW"},
        {"XXXXXXDATA,,SALE.TXT,ftp.branch,alice,pw,more", kSaved, "FTP.BRANCH", "ALICE", "shoppwd"},
    };
    for (const auto& c : cases) {
        const FtpCommand::Plan plan =
            command().planGet(QString::fromUtf8(c.data), kClient, c.saved, QString());
        ASSERT_TRUE(plan.ok) << c.data << ": " << plan.failure.toStdString();
        EXPECT_EQ(plan.job.server.host, QString::fromUtf8(c.host)) << c.data;
        EXPECT_EQ(plan.job.server.user, QString::fromUtf8(c.user)) << c.data;
        EXPECT_EQ(plan.job.server.password, QString::fromUtf8(c.password)) << c.data;
        EXPECT_EQ(plan.job.server.port, 2121);
        EXPECT_EQ(plan.job.name, QStringLiteral("SALE.TXT"));
    }
    // The remote folder is kept as written, slash included; only the first case names one.
    const FtpCommand::Plan first =
        command().planGet(QString::fromUtf8(cases[0].data), kClient, kSaved, QString());
    EXPECT_EQ(first.job.server.remoteFolder, QStringLiteral("/DATA"));
}

TEST_F(FtpCommandTest, PutTakesTheAccountFromPiecesRegOrDefaults) {
    // On PUT, pieces keep their case. With no account pieces, or only empty ones, the client and
    // the default user and password are used. REG in any case asks for the saved account, which
    // falls back to the same defaults when nothing is saved. An extra piece beyond three drops the
    // password back to the default while host and user stay.
    const AccountCase cases[] = {
        {"XXXXXXC:\\OUT,dir,File.txt", kSaved, "192.168.1.20", "plumb", "plumb"},
        {"XXXXXXC:\\OUT,dir,File.txt,,,", kSaved, "192.168.1.20", "plumb", "plumb"},
        {"XXXXXXC:\\OUT,dir,File.txt,REG", kNothingSaved, "192.168.1.20", "plumb", "plumb"},
        {"XXXXXXC:\\OUT,dir,File.txt,reg,Reg,rEG", kSaved, "10.0.0.9", "shopuser", "shoppwd"},
        {"XXXXXXC:\\OUT,dir,File.txt,REG,REG,REG", kNothingSaved, "192.168.1.20", "plumb", "plumb"},
        {"XXXXXXC:\\OUT,dir,File.txt,Ftp.Branch,Alice,Pw", kSaved, "Ftp.Branch", "Alice", "Pw"},
        {"XXXXXXC:\\OUT,dir,File.txt,Ftp.Branch,Alice,Pw,more", kSaved, "Ftp.Branch", "Alice", "plumb"},
    };
    for (const auto& c : cases) {
        const FtpCommand::Plan plan = command().planPut(QString::fromUtf8(c.data), kClient, c.saved);
        ASSERT_TRUE(plan.ok) << c.data << ": " << plan.failure.toStdString();
        EXPECT_EQ(plan.job.server.host, QString::fromUtf8(c.host)) << c.data;
        EXPECT_EQ(plan.job.server.user, QString::fromUtf8(c.user)) << c.data;
        EXPECT_EQ(plan.job.server.password, QString::fromUtf8(c.password)) << c.data;
        EXPECT_EQ(plan.job.server.remoteFolder, QStringLiteral("dir"));
        // C:\OUT resolves under the home, so the local file is the one the fixture wrote.
        EXPECT_EQ(plan.job.localFile, path(QStringLiteral("drives/c/OUT/File.txt")));
    }
}

// Each case must fail with exactly the given text. GET refuses fewer than three pieces, a missing
// host with nothing saved, a local folder outside the drives, and a file name that escapes its
// folder or names a folder it cannot delete. PUT refuses a missing folder or file, naming the
// piece as written; a path outside the drives is reported as missing too.
TEST_F(FtpCommandTest, Refusals) {
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("drives/c/IN/SALE.TXT")))); // a folder where the file goes
    const struct {
        bool get;
        const char* data;
        SavedFtpAccount saved;
        const char* failure;
    } cases[] = {
        {true, "XXXXXXDATA,C:\\IN", kSaved, "參數至要有三個"},
        {false, "XXXXXXC:\\OUT,dir", kSaved, "參數至要有三個"},
        {true, "XXXXXXDATA,,SALE.TXT", kNothingSaved, "分店未設定FTP的IP，請在分店執行分店資料傳送作業"},
        {true, "XXXXXXDATA,C:\\..\\..\\tmp,SALE.TXT", kSaved, "無法建立下載的目錄"},
        {true, "XXXXXXDATA,/tmp,SALE.TXT", kSaved, "無法建立下載的目錄"},
        {true, "XXXXXXDATA,C:\\IN,..\\..\\..\\X.TXT", kSaved, "無法刪除原有的檔案"},
        {true, "XXXXXXDATA,C:\\IN,SALE.TXT", kSaved, "無法刪除原有的檔案"},
        {false, "XXXXXXC:\\NOPE,dir,File.txt", kSaved, "C:\\NOPE不存在"},
        {false, "XXXXXXC:\\OUT,dir,Gone.txt", kSaved, "Gone.txt不存在"},
        {false, "XXXXXXC:\\OUT,dir,..\\..\\..\\tcpsrv.INI", kSaved, "..\\..\\..\\tcpsrv.INI不存在"},
        {false, "XXXXXX/etc,dir,passwd", kSaved, "/etc不存在"},
    };
    for (const auto& c : cases) {
        const QString data = QString::fromUtf8(c.data);
        const FtpCommand::Plan plan = c.get ? command().planGet(data, kClient, c.saved, QString())
                                            : command().planPut(data, kClient, c.saved);
        EXPECT_FALSE(plan.ok) << c.data;
        EXPECT_EQ(plan.failure, QString::fromUtf8(c.failure)) << c.data;
    }
}

TEST_F(FtpCommandTest, GetPreparesItsLocalFolder) {
    // A named folder is made when missing, and an old copy of the file goes.
    writeBytes(QStringLiteral("drives/c/IN/SALE.TXT"), "old");
    // Names are uppercased: the lowercase request finds and deletes the old SALE.TXT and reports
    // its folder as C:\IN. A missing nested folder is then created in full.
    FtpCommand::Plan plan =
        command().planGet(QStringLiteral("XXXXXXDATA,c:\\in,sale.txt"), kClient, kSaved, QString());
    ASSERT_TRUE(plan.ok) << plan.failure.toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("drives/c/IN/SALE.TXT"))));
    EXPECT_EQ(plan.job.localFolderText, QStringLiteral("C:\\IN"));
    plan = command().planGet(QStringLiteral("XXXXXXDATA,C:\\NEW\\DIR,SALE.TXT"), kClient, kSaved, QString());
    ASSERT_TRUE(plan.ok);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("drives/c/NEW/DIR"))).isDir());

    // Without one: the database server's share, else C:\QV35\DAT, else the home.
    const QString data = QStringLiteral("XXXXXXDATA,,SALE.TXT");
    // Neither candidate folder exists yet, so the home is chosen; each later step creates the next
    // preferred folder and checks that it wins.
    EXPECT_EQ(command().planGet(data, kClient, kSaved, QStringLiteral("DBSRV")).job.localFolder, folder());
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("drives/c/QV35/DAT"))));
    plan = command().planGet(data, kClient, kSaved, QStringLiteral("DBSRV"));
    EXPECT_EQ(plan.job.localFolderText, QStringLiteral("C:\\QV35\\DAT"));
    EXPECT_EQ(plan.job.localFolder, path(QStringLiteral("drives/c/QV35/DAT")));
    // The share maps to unc/host/share below the home in lower case, while the part after it keeps
    // its case; the reply text keeps the uppercase share form.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("unc/dbsrv/qv35/DAT"))));
    plan = command().planGet(data, kClient, kSaved, QStringLiteral("DBSRV"));
    EXPECT_EQ(plan.job.localFolderText, QStringLiteral("\\\\DBSRV\\QV35\\DAT"));
    EXPECT_EQ(plan.job.localFile, path(QStringLiteral("unc/dbsrv/qv35/DAT/SALE.TXT")));
}

TEST_F(FtpCommandTest, RepliesOnceTheTransferHasEnded) {
    FtpCommand::Plan get = command().planGet(QStringLiteral("XXXXXXDATA,C:\\IN,SALE.TXT,HOST,U,secret"),
                                             kClient, kSaved, QString());
    ASSERT_TRUE(get.ok);
    // A failed GET answers with its failure text followed by the host it used, the user and a
    // masked password; HOST had resolved to the client address.
    const FtpOutcome refused{false, {}, QStringLiteral("無法登入FTP")};
    EXPECT_EQ(command().finish(get.job, refused).text, QStringLiteral("無法登入FTP,192.168.1.20,U,***"));

    const FtpOutcome fetched{true, {QStringLiteral("SALE.TXT")}, {}};
    EXPECT_EQ(command().finish(get.job, fetched).text, QStringLiteral("下載失敗")); // nothing arrived locally
    writeBytes(QStringLiteral("drives/c/IN/SALE.TXT"), "new");
    // Once the file exists, the reply is the success header, the local path and character 3.
    const AdminReply got = command().finish(get.job, fetched);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.text, QStringLiteral("QV35FTPGET00000000C:\\IN\\SALE.TXT") + QChar(3));

    FtpCommand::Plan many =
        command().planGet(QStringLiteral("XXXXXXDATA,C:\\IN,A*.TXT"), kClient, kSaved, QString());
    ASSERT_TRUE(many.ok);
    // A wildcard GET lists every fetched name after the folder, separated by commas.
    const FtpOutcome both{true, {QStringLiteral("A1.TXT"), QStringLiteral("A2.TXT")}, {}};
    EXPECT_EQ(command().finish(many.job, both).text,
              QStringLiteral("QV35FTPGET00000000C:\\IN\\A1.TXT,A2.TXT") + QChar(3));

    FtpCommand::Plan put = command().planPut(QStringLiteral("XXXXXXC:\\OUT,dir,File.txt"), kClient, kSaved);
    ASSERT_TRUE(put.ok);
    EXPECT_EQ(command().finish(put.job, FtpOutcome{true, {QStringLiteral("File.txt")}, {}}).text,
              QStringLiteral("QV35FTPPUT00000000File.txt") + QChar(3));
    // A failed PUT answers with the bare failure text, without the account that a failed GET
    // appends.
    const AdminReply putRefused =
        command().finish(put.job, FtpOutcome{false, {}, QStringLiteral("無法CD到上傳目錄:dir")});
    EXPECT_FALSE(putRefused.ok);
    EXPECT_EQ(putRefused.text, QStringLiteral("無法CD到上傳目錄:dir"));
}

} // namespace
