/*
 * Checks JournalStream's two jobs. isJournal tells whether a file descriptor is the stream named
 * by JOURNAL_STREAM, given as "device:inode". line prefixes text with its "<n>" priority and folds
 * the text onto one line, but only for that stream. One temporary file plays the journal's stream
 * and a second one stands for any other file.
 */
#include "logs/JournalStream.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tcpsrv;

namespace {

// A file standing in for the journal's stream, and JOURNAL_STREAM set as
// systemd would set it, restored afterwards.
class JournalStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value and whether the variable was set at all are kept separately, because an
        // unset variable is restored by unsetting it.
        saved_ = qgetenv("JOURNAL_STREAM");
        hadValue_ = qEnvironmentVariableIsSet("JOURNAL_STREAM");
        ASSERT_TRUE(stream_.open());
        ASSERT_TRUE(other_.open());
    }
    void TearDown() override {
        if (hadValue_)
            qputenv("JOURNAL_STREAM", saved_);
        else
            qunsetenv("JOURNAL_STREAM");
    }
    // Builds the "device:inode" value from fstat, in the form the journal check compares with.
    static QByteArray deviceAndInode(int fd) {
        struct stat st {};
        ::fstat(fd, &st);
        return QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ':' +
               QByteArray::number(static_cast<qulonglong>(st.st_ino));
    }
    QTemporaryFile stream_;
    QTemporaryFile other_;
    QByteArray saved_;
    bool hadValue_ = false;
};

TEST_F(JournalStreamTest, OnlyTheNamedStreamIsTheJournal) {
    const int fd = stream_.handle();
    // Only the stream's own device and inode match. Another file, an unset variable, a malformed
    // value, and the right device with a non-numeric inode all fail.
    const struct {
        QByteArray value; // empty: unset
        bool journal;
    } cases[] = {
        {deviceAndInode(fd), true},
        {deviceAndInode(other_.handle()), false},
        {QByteArray(), false},
        {QByteArrayLiteral("garbage"), false},
        {deviceAndInode(fd).split(':')[0] + ":x", false},
    };
    for (const auto& c : cases) {
        if (c.value.isEmpty())
            qunsetenv("JOURNAL_STREAM");
        else
            qputenv("JOURNAL_STREAM", c.value);
        EXPECT_EQ(JournalStream::isJournal(fd), c.journal) << c.value.constData();
    }
}

TEST_F(JournalStreamTest, JournalLinesCarryTheirPriorityOnOneLine) {
    const int fd = stream_.handle();
    qputenv("JOURNAL_STREAM", deviceAndInode(fd));
    const struct {
        JournalPriority priority;
        QString text;
        QString written;
    } cases[] = {
        {JournalPriority::Info, QStringLiteral("2024-01-05 14:05:09 [START] Listening to port: 3501"),
         QStringLiteral("<6>2024-01-05 14:05:09 [START] Listening to port: 3501")},
        {JournalPriority::Warning, QStringLiteral("[status] 列印錯誤-> 項次[1/2]:牛肉麵"),
         QStringLiteral("<4>[status] 列印錯誤-> 項次[1/2]:牛肉麵")},
        {JournalPriority::Error,
         QStringLiteral("處理程序: (InitForm)\r\n執行錯誤, 代碼:  6\r\n訊息: \r\n     溢位\r\n\r\n"),
         QStringLiteral("<3>處理程序: (InitForm) 執行錯誤, 代碼:  6 訊息: 溢位")},
    };
    // Info, Warning and Error become <6>, <4> and <3>. In the error case each line break, with the
    // spaces around it, becomes a single space and the trailing breaks are dropped, while the two
    // spaces inside "代碼:  6" are kept.
    for (const auto& c : cases)
        EXPECT_EQ(JournalStream::line(fd, c.priority, c.text), c.written);

    // Anywhere else the text is written exactly as it was.
    for (const auto& c : cases)
        EXPECT_EQ(JournalStream::line(other_.handle(), c.priority, c.text), c.text);
}

} // namespace
