/*
 * Runs the server twice with stdout sent to a file, and checks the captured lines. In one run
 * JOURNAL_STREAM names that same file's device and inode; in the other it names a different file.
 * When they match, every line must start with a "<3>", "<4>" or "<6>" priority prefix. When they
 * do not, no line starts with '<' and the quiet error entry is left out.
 */
#include "support/ServerProcess.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using tcpsrv::test::Client;
using tcpsrv::test::ServerProcess;

namespace {

// Builds the "device:inode" pair from stat as decimal numbers, e.g. "2049:131074"; returns an
// empty string when stat fails.
QString deviceAndInode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return QString::number(static_cast<qulonglong>(st.st_dev)) + QLatin1Char(':') +
           QString::number(static_cast<qulonglong>(st.st_ino));
}

// The server's stdout goes to a file; JOURNAL_STREAM names either that file
// (as systemd names the journal's stream) or another one (a terminal).
TEST(JournalOutputTest, StdoutLinesCarryPrioritiesOnlyWhenStdoutIsTheJournal) {
    for (const bool journal : {true, false}) {
        SCOPED_TRACE(journal ? "journal" : "elsewhere");
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("stdout"));
        const QString elsewhere = dir.filePath(QStringLiteral("terminal"));
        // Both files must exist before deviceAndInode stats them, or JOURNAL_STREAM would be set
        // empty.
        QFile(out).open(QIODevice::WriteOnly);
        QFile(elsewhere).open(QIODevice::WriteOnly);

        ServerProcess server;
        server.setOutputFile(out);
        server.setEnv(QStringLiteral("JOURNAL_STREAM"), deviceAndInode(journal ? out : elsewhere));
        ASSERT_TRUE(server.start());
        Client client;
        ASSERT_TRUE(client.connectTo(server.port()));
        ASSERT_TRUE(client.login());
        // A statement the database rejects: a quiet error entry, written before the failure reply.
        EXPECT_EQ(client.request(QStringLiteral("QV35SERVER00SELEC nothing")).mid(10, 2),
                  QStringLiteral("07"));
        // The output is read only after stopping, so it covers the whole run.
        ASSERT_TRUE(server.stop());

        const QStringList lines = server.output().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        const QString errorLine = QStringLiteral("處理程序: (fmTCPSrv_MsgServer) 執行錯誤, 代碼: ");
        if (journal) {
            static const QRegularExpression prefixed(QStringLiteral("^<[346]>"));
            for (const QString& line : lines)
                EXPECT_TRUE(prefixed.match(line).hasMatch()) << line.toStdString();
            // Exactly one info-priority line announces the listening port.
            EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^<6>.*\\[START\\] Listening to port")))
                          .size(),
                      1);
            // The rejected statement yields exactly one error-priority line with the error text.
            EXPECT_EQ(lines.filter(QStringLiteral("<3>") + errorLine).size(), 1);
        } else {
            for (const QString& line : lines)
                EXPECT_FALSE(line.startsWith(QLatin1Char('<'))) << line.toStdString();
            EXPECT_TRUE(lines.filter(errorLine).isEmpty()) << "quiet entries stay out of a terminal";
        }
    }
}

} // namespace
