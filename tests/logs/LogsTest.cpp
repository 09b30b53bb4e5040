/*
 * Checks the logs' exact bytes and behaviour under a fixed clock. It covers Big5 error records and
 * trace lines with CR LF, masking of secrets and statement literals, escaping of line breaks in
 * logged text, the activity grid's thread handling and its thousand-entry limit, and the error
 * log's in-memory queue while the home's disk is full. SetUp pins every timestamp to kWhen so
 * expected bytes can be spelled out literally; tests that need time to move install their own
 * clock.
 */
#include "base/Clock.h"
#include "base/ProcessSettings.h"
#include "logs/ActivityLog.h"
#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "logs/HomeDisk.h"
#include "logs/LogHub.h"
#include "logs/SecretMask.h"
#include "support/TestHome.h"
#include "text/Big5.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>

#include <algorithm>

using namespace tcpsrv;
using tcpsrv::test::ConsoleTestHome;

namespace {

// Appears as "24/01/05, 14:05:09" in error records and as "2024-01-05 14:05:09" in trace lines.
const QDateTime kWhen(QDate(2024, 1, 5), QTime(14, 5, 9));

class LogsTest : public ConsoleTestHome {
protected:
    void SetUp() override {
        ConsoleTestHome::SetUp(); // keeps the test output clean
        setClockForTesting([] { return kWhen; });
    }
};

TEST_F(LogsTest, ErrorRecordBytes) {
    QuietError(QStringLiteral("cmdStart_Click"), OpError{5, QStringLiteral("程序呼叫或引數不正確")});
    QuietError(QStringLiteral("InitForm"), OpError{-2147467259, QStringLiteral("x")});
    // The code keeps a place for its sign, so 5 is written as " 5" after "代碼: " and -2147467259
    // fills that place with its minus. Records are appended in order, each ending on a blank line.
    const QByteArray expected = toBig5(QStringLiteral("**記錄時間 - 24/01/05, 14:05:09 \r\n"
                                                      "處理程序: (cmdStart_Click)\r\n"
                                                      "執行錯誤, 代碼:  5\r\n"
                                                      "訊息: \r\n"
                                                      "     程序呼叫或引數不正確\r\n"
                                                      "\r\n"
                                                      "**記錄時間 - 24/01/05, 14:05:09 \r\n"
                                                      "處理程序: (InitForm)\r\n"
                                                      "執行錯誤, 代碼: -2147467259\r\n"
                                                      "訊息: \r\n"
                                                      "     x\r\n"
                                                      "\r\n"));
    EXPECT_EQ(readBytes(QStringLiteral("tcpsrv.ERR")), expected);
}

TEST_F(LogsTest, LoudErrorWritesTheRecordAndTellsTheOperator) {
    QSignalSpy shown(&LogHub::instance(), &LogHub::loudErrorRaised);
    // LoudError writes the same record as QuietError and also emits loudErrorRaised once. The
    // signal carries the record's body without the time line and without the trailing blank line.
    LoudError(QStringLiteral("InitGlobal"), OpError{53, QStringLiteral("找不到檔案")});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0][0].toString(),
              QStringLiteral("處理程序: (InitGlobal)\r\n執行錯誤, 代碼:  53\r\n訊息: \r\n     找不到檔案"));
    EXPECT_TRUE(
        readBytes(QStringLiteral("tcpsrv.ERR")).startsWith(toBig5(QStringLiteral("**記錄時間 - 24/01/05"))));
}

TEST_F(LogsTest, TraceLineFormat) {
    WriteLog(QStringLiteral("TimerStart_Timer"));
    WriteLog(QStringLiteral("開始服務"));
    // Without a path the line goes to tcpsrv.LOG in the test home; with a path it goes to that
    // file. Either way the form is "time => text" followed by CR LF.
    WriteLog(QStringLiteral("other"), path(QStringLiteral("other.LOG")));
    EXPECT_EQ(readBytes(QStringLiteral("tcpsrv.LOG")),
              toBig5(QStringLiteral(
                  "2024-01-05 14:05:09 => TimerStart_Timer\r\n2024-01-05 14:05:09 => 開始服務\r\n")));
    EXPECT_EQ(readBytes(QStringLiteral("other.LOG")), QByteArray("2024-01-05 14:05:09 => other\r\n"));
}

TEST_F(LogsTest, SecretsAreMasked) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Provider=SQLOLEDB;Data Source=db;User ID=sa;Password=s3cr;et",
         "Provider=SQLOLEDB;Data Source=db;User ID=sa;Password=***;et"},
        {"Driver={PostgreSQL};PWD={a;b};UID=x", "Driver={PostgreSQL};PWD=***;UID=x"},
        {"password = abc", "password = ***"},
        {"no secret here", "no secret here"},
        // Every spelling and letter case, in strings, statements and settings.
        {"DSN=shop;Pwd=abc;UID=x", "DSN=shop;Pwd=***;UID=x"},
        {"UPDATE ID_User SET UserPWD='abc' WHERE UserID='U1'",
         "UPDATE ID_User SET UserPWD='***' WHERE UserID='U1'"},
        {"SET userpwd = 'it''s;abc'", "SET userpwd = '***'"},
        {"[Zelo\\tcpsrv] LoginPWD=abc", "[Zelo\\tcpsrv] LoginPWD=***"},
        {"EchoPassword=abc;Port=1", "EchoPassword=***;Port=1"},
    };
    // A value after any spelling of a password key becomes ***. It runs up to the next ';' unless
    // it is braced or quoted: "s3cr;et" masks only s3cr, while {a;b} and 'it''s;abc' are masked
    // whole.
    for (const auto& c : cases)
        EXPECT_EQ(maskSecrets(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    WriteLog(QStringLiteral("open Provider=SQLite;Password=abc"));
    QuietError(QStringLiteral("ConnectADO"),
               OpError{1, QStringLiteral("failed: Password=abc;Data Source=x")});
    // The masking also applies to what WriteLog and QuietError write, so neither file holds the
    // value.
    EXPECT_FALSE(readBytes(QStringLiteral("tcpsrv.LOG")).contains("abc"));
    EXPECT_FALSE(readBytes(QStringLiteral("tcpsrv.ERR")).contains("abc"));
}

TEST_F(LogsTest, StatementLiteralsAreMasked) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"INSERT INTO ID_User (UserID, UserPWD) VALUES ('U9', 'abc')",
         "INSERT INTO ID_User (UserID, UserPWD) VALUES ('***', '***')"},
        {"UPDATE T SET A = 9416, B = -1.5 WHERE C2 = 'x''y'",
         "UPDATE T SET A = ***, B = *** WHERE C2 = '***'"},
        {"SELECT col1 FROM t2", "SELECT col1 FROM t2"},
        {"SELECT 'open", "SELECT '***'"},
    };
    // Every quoted string, a doubled quote inside it included, and every number becomes ***. Names
    // with digits such as col1, t2 and C2 stay, and an unclosed string is masked to its end and
    // closed.
    for (const auto& c : cases)
        EXPECT_EQ(maskSqlLiterals(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// A client's text with line breaks cannot forge an entry of either log.
TEST_F(LogsTest, ClientTextCannotForgeAnEntry) {
    // The text holds CR LF and the error record's own opening line.
    const QString forged = QStringLiteral("near x\r\n**記錄時間 - 24/01/05, 14:05:09 \r\n處理程序: (forged)");
    QuietError(QStringLiteral("fmTCPSrv_MsgServer"), OpError{1, forged});
    const QString record = fromBig5(readBytes(QStringLiteral("tcpsrv.ERR")));
    // A record has six CR LF: time, procedure, code, message label, description and the blank
    // line. The client's breaks were therefore escaped as a literal backslash-r and backslash-n.
    EXPECT_EQ(record.count(QStringLiteral("\r\n")), 6) << record.toStdString();
    // One record: the forged time line sits inside the description line.
    EXPECT_TRUE(record.startsWith(QStringLiteral("**記錄時間")));
    EXPECT_EQ(record.count(QStringLiteral("\r\n**記錄時間")), 0);
    EXPECT_TRUE(record.contains(
        QStringLiteral("     near x\\r\\n**記錄時間 - 24/01/05, 14:05:09 \\r\\n處理程序: (forged)\r\n")));

    // The trace log and the activity grid escape CR and LF the same way.
    WriteLog(QStringLiteral("a\r\nb"));
    WriteFGLog(QStringLiteral("127.0.0.1(1)"), QStringLiteral("GetMSG(3):a\nb"));
    EXPECT_EQ(readBytes(QStringLiteral("tcpsrv.LOG")), QByteArray("2024-01-05 14:05:09 => a\\r\\nb\r\n"));
    EXPECT_EQ(LogHub::instance().activity().entries().last().message, QStringLiteral("GetMSG(3):a\\nb"));
}

// The web console's thread logs a bump while the service thread logs its
// connections: the grid is only ever touched on the service's thread.
TEST_F(LogsTest, AnEntryMadeOnAnotherThreadIsAddedOnTheServiceThread) {
    QObject service;
    // Entries are handed to the thread of this object. The guard clears the context so it does not
    // outlive the object.
    LogHub::instance().setActivityContext(&service);
    const auto noContext = qScopeGuard([] { LogHub::instance().setActivityContext(nullptr); });
    const QString text = QStringLiteral("kitchen grill: job 7 bumped");
    const auto inGrid = [&] {
        const QList<ActivityLog::Entry>& entries = LogHub::instance().activity().entries();
        return std::any_of(entries.begin(), entries.end(),
                           [&](const ActivityLog::Entry& e) { return e.message == text; });
    };
    // WriteFGLog on another thread posts the entry instead of adding it; the thread is joined
    // before anything is checked.
    QThread* web = QThread::create([&] { WriteFGLog(QStringLiteral("WEB"), text); });
    web->start();
    ASSERT_TRUE(web->wait(10000));
    delete web;
    // After the join the entry is still absent. It appears only once sendPostedEvents delivers the
    // events posted for service on this thread.
    EXPECT_FALSE(inGrid()); // not from the web thread
    QCoreApplication::sendPostedEvents(&service);
    EXPECT_TRUE(inGrid());
}

// The error log on a disk with no room (/dev/full answers every write so):
// the entries wait in memory, the first of them tells the operator once, and
// they are written in the order they were made, each under its own time,
// before the first entry the log can take again.
TEST_F(LogsTest, EntriesTheDiskHasNoRoomForAreWrittenInOrderOnceThereIsRoom) {
    // The disk state is shared by every test, so it is reset before this test and, through the
    // guard, after it.
    HomeDisk::resetForTesting();
    const auto reset = qScopeGuard([] { HomeDisk::resetForTesting(); });
    QSignalSpy shown(&LogHub::instance(), &LogHub::loudErrorRaised);
    QDateTime now = kWhen;
    // A clock moved by hand, so each entry shows the time it was made.
    setClockForTesting([&now] { return now; });
    // Every write to /dev/full fails, so both records are kept in memory.
    processSettings().ErrFile = QStringLiteral("/dev/full");
    QuietError(QStringLiteral("first"), OpError{5, QStringLiteral("a")});
    now = now.addSecs(60);
    QuietError(QStringLiteral("second"), OpError{5, QStringLiteral("b")});
    ASSERT_TRUE(HomeDisk::full());
    // since is the time of the first failed write.
    EXPECT_EQ(HomeDisk::full()->since, kWhen);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0][0].toString().contains(QStringLiteral("the home's disk is full (/dev/full: ")))
        << shown[0][0].toString().toStdString();
    // Three are kept: the two records plus the disk-full notice made right after the first one, as
    // the written order below shows.
    EXPECT_EQ(keptErrorEntries(), 3);
    // Returns false and keeps the entries while writes still fail.
    EXPECT_FALSE(writeKeptErrorEntries()); // still no room

    // With a writable file again, the next QuietError first writes the kept entries in order and
    // then its own.
    processSettings().ErrFile = path(QStringLiteral("tcpsrv.ERR"));
    now = now.addSecs(60);
    QuietError(QStringLiteral("third"), OpError{5, QStringLiteral("c")});
    const QString log = fromBig5(readBytes(QStringLiteral("tcpsrv.ERR")));
    static const QRegularExpression record(
        QStringLiteral("記錄時間 - ([^ ]+ [^ ]+) \\r\\n處理程序: \\(([^)]+)\\)"));
    QStringList written;
    for (auto m = record.globalMatch(log); m.hasNext();) {
        const QRegularExpressionMatch one = m.next();
        written << one.captured(2) + QLatin1Char('@') + one.captured(1);
    }
    // The notice carries first's time, and each record keeps its own minute: 14:05:09, 14:06:09,
    // 14:07:09.
    EXPECT_EQ(written, (QStringList{QStringLiteral("first@24/01/05, 14:05:09"),
                                    QStringLiteral("ErrorLog@24/01/05, 14:05:09"),
                                    QStringLiteral("second@24/01/05, 14:06:09"),
                                    QStringLiteral("third@24/01/05, 14:07:09")}))
        << log.toStdString();
    EXPECT_EQ(keptErrorEntries(), 0);
    // The disk is no longer full, no second loud error was raised, and the activity log notes the
    // recovery along with the time the disk became full.
    EXPECT_FALSE(HomeDisk::full());
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(LogHub::instance().activity().entries().last().message.startsWith(
        QStringLiteral("the home's disk takes writes again (full since 14:05:09)")));
}

// Memory holds the last entries only; the log then says how many are lost.
TEST_F(LogsTest, OnlyTheLastEntriesWaitForRoom) {
    HomeDisk::resetForTesting();
    const auto reset = qScopeGuard([] { HomeDisk::resetForTesting(); });
    processSettings().ErrFile = QStringLiteral("/dev/full");
    // The made entries plus the disk's notice are 51 more than the queue holds. The oldest 51, #1
    // to #50 and the notice, are dropped, so #51 is the first entry kept.
    const int made = kKeptErrorEntries + 50;
    for (int i = 1; i <= made; ++i)
        QuietError(QStringLiteral("entry"), OpError{5, QStringLiteral("#%1").arg(i)});
    EXPECT_EQ(keptErrorEntries(), kKeptErrorEntries);
    processSettings().ErrFile = path(QStringLiteral("tcpsrv.ERR"));
    QuietError(QStringLiteral("last"), OpError{5, QStringLiteral("z")});
    EXPECT_FALSE(HomeDisk::full()); // no journal met the full disk: the log's write is enough
    const QString log = fromBig5(readBytes(QStringLiteral("tcpsrv.ERR")));
    // The disk's own entry, made after #1, is among the 51 lost.
    EXPECT_TRUE(
        log.startsWith(QStringLiteral("**記錄時間 - 24/01/05, 14:05:09 \r\n處理程序: (ErrorLog)\r\n"
                                      "執行錯誤, 代碼:  61\r\n訊息: \r\n"
                                      "     51 older entries made while the disk was full are lost\r\n")))
        << log.left(300).toStdString();
    // Every kept entry is written, and the record for "last" directly follows the one for #made.
    EXPECT_EQ(log.count(QStringLiteral("處理程序: (entry)")), kKeptErrorEntries);
    EXPECT_TRUE(log.contains(QStringLiteral("     #51\r\n")));
    EXPECT_FALSE(log.contains(QStringLiteral("     #50\r\n")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("     #%1\r\n\r\n**記錄時間 - 24/01/05, 14:05:09 \r\n處理程序: (last)").arg(made)));
}

TEST_F(LogsTest, GridClearsItselfAfterAThousandEntries) {
    ActivityLog& grid = LogHub::instance().activity();
    // The grid is shared through LogHub, so it is emptied first and again at the end.
    grid.clear();
    for (int i = 1; i <= ActivityLog::kMaxEntries; ++i)
        WriteFGLog(QStringLiteral("START"), QString::number(i));
    EXPECT_EQ(grid.rowCount(), 1000);
    // The entry after kMaxEntries empties the grid and starts it again. Column 1 holds the source
    // and column 2 the message.
    WriteFGLog(QStringLiteral("127.0.0.1(1)"), QStringLiteral("the 1001st"));
    ASSERT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.data(grid.index(0, 1)).toString(), QStringLiteral("127.0.0.1(1)"));
    EXPECT_EQ(grid.data(grid.index(0, 2)).toString(), QStringLiteral("the 1001st"));
    EXPECT_EQ(grid.headerData(2, Qt::Horizontal).toString(), QStringLiteral("作  業  訊  息"));
    grid.clear();
}

} // namespace
