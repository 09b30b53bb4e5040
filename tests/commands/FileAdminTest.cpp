#include "commands/FileAdmin.h"
#include "base/Ini.h"
#include "commands/DailyMessageFile.h"
#include "support/TestHome.h"
#include "text/Big5.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

using namespace tcpsrv;
using tcpsrv::test::TestHome;
using tcpsrv::test::waitForFile;

namespace {

const QChar kEtx = QChar(3);

class FileAdminTest : public TestHome {
protected:
    void SetUp() override {
        TestHome::SetUp();
        // C: keeps its default place under the home; D: is mapped elsewhere.
        WriteIni(ini(), QStringLiteral("DRIVES"), QStringLiteral("D"), QStringLiteral("backup-disk"));
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("drives/c/QV35/EXE"))));
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("drives/c/QV35/DAT"))));
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("backup-disk/BACKUP"))));
    }
    QString ini() const { return path(QStringLiteral("tcpsrv.INI")); }
    FileAdmin admin() const { return FileAdmin(QStringLiteral("QV35"), folder(), ini()); }
    void file(const QString& name, const QByteArray& bytes = "x") { writeBytes(name, bytes); }
    bool exists(const QString& name) const { return QFile::exists(path(name)); }

    // The file names of an LSFILE reply, sorted, after checking its layout.
    static QStringList listedNames(const AdminReply& r) {
        EXPECT_TRUE(r.ok) << r.text.toStdString();
        const QString head = QStringLiteral("QV35LSFILE00000000檔案名稱\t建立時間\t存取時間\t修改時間");
        EXPECT_TRUE(r.text.startsWith(head)) << r.text.toStdString();
        EXPECT_TRUE(r.text.endsWith(kEtx));
        const QString rest = r.text.mid(head.size()).chopped(1);
        if (rest.isEmpty()) return {};
        EXPECT_TRUE(rest.startsWith(QLatin1Char(';')));
        const QRegularExpression stamp(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
        QStringList names;
        for (const QString& record : rest.mid(1).split(QLatin1Char(';'))) {
            const QStringList cells = record.split(QLatin1Char('\t'));
            EXPECT_EQ(cells.size(), 4) << record.toStdString();
            for (qsizetype i = 1; i < cells.size(); ++i)
                EXPECT_TRUE(stamp.match(cells[i]).hasMatch()) << cells[i].toStdString();
            names << cells[0];
        }
        names.sort();
        return names;
    }
};

TEST_F(FileAdminTest, ListsTheDefaultFolderWithoutHiddenFilesOrFolders) {
    file(QStringLiteral("drives/c/QV35/EXE/tcpsrv"));
    file(QStringLiteral("drives/c/QV35/EXE/StartProg"));
    file(QStringLiteral("drives/c/QV35/EXE/README"));
    file(QStringLiteral("drives/c/QV35/EXE/.hidden"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("drives/c/QV35/EXE/LOG"))));
    for (const char* data : {"", "LSFILE", "XXXXXX\\", "XXXXXX*.*"})
        EXPECT_EQ(
            listedNames(admin().listFiles(QString::fromUtf8(data))),
            (QStringList{QStringLiteral("C:\\QV35\\EXE\\README"), QStringLiteral("C:\\QV35\\EXE\\StartProg"),
                         QStringLiteral("C:\\QV35\\EXE\\tcpsrv")}))
            << data;
}

TEST_F(FileAdminTest, ListsPatternsAndSingleFilesAsTheClientWroteTheFolder) {
    file(QStringLiteral("drives/c/QV35/DAT/MSG20240105.txt"));
    file(QStringLiteral("drives/c/QV35/DAT/msg20240106.TXT"));
    file(QStringLiteral("drives/c/QV35/DAT/SALE.MDB"));
    EXPECT_EQ(listedNames(admin().listFiles(QStringLiteral("LSFILEc:/qv35/dat/MSG*.txt"))),
              (QStringList{QStringLiteral("c:/qv35/dat\\MSG20240105.txt"),
                           QStringLiteral("c:/qv35/dat\\msg20240106.TXT")}));
    EXPECT_EQ(listedNames(admin().listFiles(QStringLiteral("LSFILE C:\\QV35\\DAT\\sale.mdb "))),
              QStringList{QStringLiteral("C:\\QV35\\DAT\\SALE.MDB")});
    EXPECT_EQ(listedNames(admin().listFiles(QStringLiteral("LSFILEC:\\QV35\\DAT\\*.XLS"))), QStringList{});
}

TEST_F(FileAdminTest, ListingShowsTheFileTimesInLocalTime) {
    file(QStringLiteral("drives/c/QV35/DAT/SALE.MDB"));
    const QDateTime modified(QDate(2024, 1, 5), QTime(14, 5, 9), Qt::UTC);
    QFile f(path(QStringLiteral("drives/c/QV35/DAT/SALE.MDB")));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    f.close();
    const AdminReply r = admin().listFiles(QStringLiteral("LSFILEC:\\QV35\\DAT\\SALE.MDB"));
    ASSERT_EQ(listedNames(r).size(), 1);
    EXPECT_TRUE(r.text.endsWith(
        QLatin1Char('\t') + modified.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + kEtx))
        << r.text.toStdString();
}

TEST_F(FileAdminTest, EmptyFolderGivesTheTitlesAlone) {
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("drives/c/EMPTY"))));
    const AdminReply r = admin().listFiles(QStringLiteral("LSFILEC:\\EMPTY\\"));
    EXPECT_EQ(r.text, QStringLiteral("QV35LSFILE00000000檔案名稱\t建立時間\t存取時間\t修改時間") + kEtx);
}

TEST_F(FileAdminTest, ListingRefusals) {
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("drives/c/TEMP"))));
    file(QStringLiteral("secret.txt"));
    const struct {
        const char* data;
        const char* failure;
    } cases[] = {
        {"LSFILEC:\\TEMP\\REPORT.TXT", "C:\\TEMP\\REPORT.TXT不存在"},
        {"LSFILEC:\\TEMP\\REPORT?.TXT", "C:\\TEMP\\REPORT?.TXT不存在"},
        {"LSFILEC:\\NOPE\\*.*", "C:\\NOPE不存在"},
        {"LSFILEC:\\..\\..\\*.*", "C:\\..\\..不存在"},
        {"LSFILE/etc/*", "/etc不存在"},
        {"LSFILE/etc/passwd", "/etc不存在"},
    };
    for (const auto& c : cases) {
        const AdminReply r = admin().listFiles(QString::fromUtf8(c.data));
        EXPECT_FALSE(r.ok) << c.data;
        EXPECT_EQ(r.text, QString::fromUtf8(c.failure)) << c.data;
    }
}

TEST_F(FileAdminTest, RenameWithoutTargetAddsTheDateAndReplacesAnOlderCopy) {
    file(QStringLiteral("drives/c/QV35/DAT/SALE.MDB"), "new");
    file(QStringLiteral("drives/c/QV35/DAT/SALE_240105.MDB"), "old");
    const AdminReply r = admin().rename(QStringLiteral("RENAMEC:\\QV35\\DAT\\SALE.MDB"), QDate(2024, 1, 5));
    EXPECT_EQ(r.text, QStringLiteral("QV35RENAME00000000C:\\QV35\\DAT\\SALE_240105.MDB") + kEtx);
    EXPECT_FALSE(exists(QStringLiteral("drives/c/QV35/DAT/SALE.MDB")));
    EXPECT_EQ(readBytes(QStringLiteral("drives/c/QV35/DAT/SALE_240105.MDB")), "new");

    // A name without an extension ends with the date; a dot in a folder is no extension.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("drives/c/V1.2"))));
    file(QStringLiteral("drives/c/V1.2/README"));
    EXPECT_EQ(admin().rename(QStringLiteral("RENAMEC:\\V1.2\\README"), QDate(2024, 1, 5)).text,
              QStringLiteral("QV35RENAME00000000C:\\V1.2\\README_240105") + kEtx);
    EXPECT_TRUE(exists(QStringLiteral("drives/c/V1.2/README_240105")));
}

TEST_F(FileAdminTest, RenameMovesAcrossFoldersAndDrives) {
    file(QStringLiteral("drives/c/QV35/DAT/A.TXT"), "a");
    file(QStringLiteral("backup-disk/BACKUP/A.OLD"), "older");
    const AdminReply r = admin().rename(
        QStringLiteral("RENAME C:\\QV35\\DAT\\A.TXT , D:\\BACKUP\\A.OLD ,ignored"), QDate(2024, 1, 5));
    EXPECT_EQ(r.text, QStringLiteral("QV35RENAME00000000D:\\BACKUP\\A.OLD") + kEtx);
    EXPECT_FALSE(exists(QStringLiteral("drives/c/QV35/DAT/A.TXT")));
    EXPECT_EQ(readBytes(QStringLiteral("backup-disk/BACKUP/A.OLD")), "a");
}

TEST_F(FileAdminTest, RenameRefusalsLeaveEveryFileAsItWas) {
    file(QStringLiteral("drives/c/QV35/DAT/A.TXT"), "a");
    file(QStringLiteral("keep.txt"), "keep");
    const struct {
        const char* data;
        const char* failure;
    } cases[] = {
        {"RENAMEC:\\QV35\\DAT\\NONE.TXT", "C:\\QV35\\DAT\\NONE.TXT不存在"},
        {"RENAMEC:\\QV35\\DAT\\A.TXT,C:\\..\\keep.txt", "C:\\..\\keep.txt不存在"},
        {"RENAMEC:\\QV35\\DAT\\A.TXT,/tmp/A.TXT", "/tmp/A.TXT不存在"},
        {"RENAMEC:\\QV35\\DAT\\A.TXT,C:\\NOFOLDER\\A.TXT", ""}, // the move itself fails
    };
    for (const auto& c : cases) {
        const AdminReply r = admin().rename(QString::fromUtf8(c.data), QDate(2024, 1, 5));
        EXPECT_FALSE(r.ok) << c.data;
        EXPECT_EQ(r.text, QString::fromUtf8(c.failure)) << c.data;
    }
    EXPECT_EQ(readBytes(QStringLiteral("drives/c/QV35/DAT/A.TXT")), "a");
    EXPECT_EQ(readBytes(QStringLiteral("keep.txt")), "keep");

    // Renaming a file onto itself keeps it.
    const AdminReply same =
        admin().rename(QStringLiteral("RENAMEC:\\QV35\\DAT\\A.TXT,c:\\qv35\\dat\\a.txt"), QDate(2024, 1, 5));
    EXPECT_TRUE(same.ok) << same.text.toStdString();
    EXPECT_EQ(readBytes(QStringLiteral("drives/c/QV35/DAT/A.TXT")), "a");
}

TEST_F(FileAdminTest, DeleteRemovesOneExistingFileOnly) {
    file(QStringLiteral("drives/c/QV35/DAT/OLD.LOG"));
    file(QStringLiteral("drives/c/QV35/DAT/A.txt"));
    file(QStringLiteral("keep.txt"));
    QTemporaryDir outside;
    const QString outsideFile = outside.filePath(QStringLiteral("x.txt"));
    QFile(outsideFile).open(QIODevice::WriteOnly);

    EXPECT_EQ(admin().remove(QStringLiteral("DEL C:\\QV35\\DAT\\OLD.LOG")).text,
              QStringLiteral("QV35DelRFL00000000成功刪除檔案") + kEtx);
    EXPECT_FALSE(exists(QStringLiteral("drives/c/QV35/DAT/OLD.LOG")));

    const struct {
        QString data;
        QString failure;
    } cases[] = {
        {QStringLiteral("C:\\QV35\\DAT\\A.txt"), QStringLiteral("指令格式錯誤")},
        {QStringLiteral("DEL C:\\QV35\\DAT\\OLD.LOG"), QStringLiteral("C:\\QV35\\DAT\\OLD.LOG不存在")},
        {QStringLiteral("DEL C:\\QV35\\DAT\\*.txt"), QStringLiteral("C:\\QV35\\DAT\\*.txt不存在")},
        {QStringLiteral("DEL C:\\QV35\\DAT"), QStringLiteral("C:\\QV35\\DAT不存在")},
        {QStringLiteral("DEL C:\\..\\..\\keep.txt"), QStringLiteral("C:\\..\\..\\keep.txt不存在")},
        {QStringLiteral("DEL ") + outsideFile, outsideFile + QStringLiteral("不存在")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(admin().remove(c.data).text, c.failure) << c.data.toStdString();
    EXPECT_TRUE(exists(QStringLiteral("drives/c/QV35/DAT/A.txt")));
    EXPECT_TRUE(exists(QStringLiteral("keep.txt")));
    EXPECT_TRUE(QFile::exists(outsideFile));
}

class ExecFileTest : public FileAdminTest {
protected:
    void SetUp() override {
        FileAdminTest::SetUp();
        oldPath_ = qgetenv("PATH");
        // The desktop's "Open" is replaced by a recorder of its arguments and folder.
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("bin"))));
        script(QStringLiteral("bin/xdg-open"), "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$PWD\" > " +
                                                   QFile::encodeName(path(QStringLiteral("opened"))) + "\n");
        qputenv("PATH", QFile::encodeName(path(QStringLiteral("bin"))) + ':' + oldPath_);
    }
    void TearDown() override {
        qputenv("PATH", oldPath_);
        FileAdminTest::TearDown();
    }
    void script(const QString& name, const QByteArray& text) {
        file(name, text);
        QFile::setPermissions(path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QByteArray oldPath_;
};

TEST_F(ExecFileTest, StartsAnExecutableAndOpensAnythingElse) {
    script(QStringLiteral("drives/c/QV35/EXE/job.sh"),
           "#!/bin/sh\necho \"ran in $PWD\" > " + QFile::encodeName(path(QStringLiteral("ran"))) + "\n");
    EXPECT_EQ(admin().run(QStringLiteral("RUN C:\\QV35\\EXE\\job.sh")).text,
              QStringLiteral("QV35DelRFL00000000成功執行") + kEtx);
    EXPECT_EQ(waitForFile(path(QStringLiteral("ran"))),
              "ran in " + QFile::encodeName(path(QStringLiteral("drives/c/QV35/EXE"))) + "\n");

    // Not executable: the ".exe" ending does not matter, the desktop opens it.
    file(QStringLiteral("drives/c/QV35/DAT/setup.exe"));
    EXPECT_EQ(admin().run(QStringLiteral("RUN c:\\qv35\\dat\\setup.exe")).text,
              QStringLiteral("QV35DelRFL00000000成功執行") + kEtx);
    const QString dat = path(QStringLiteral("drives/c/QV35/DAT"));
    EXPECT_EQ(waitForFile(path(QStringLiteral("opened"))),
              QFile::encodeName(dat + QStringLiteral("/setup.exe|") + dat) + "\n");
}

TEST_F(ExecFileTest, Refusals) {
    const struct {
        const char* data;
        const char* failure;
    } cases[] = {
        {"RUN", "指令格式錯誤"},
        {"RUN C:\\QV35\\EXE\\none.sh", "C:\\QV35\\EXE\\none.sh不存在"},
        {"RUN /bin/sh", "/bin/sh不存在"},
        {"RUN C:\\..\\..\\..\\..\\bin\\sh", "C:\\..\\..\\..\\..\\bin\\sh不存在"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(admin().run(QString::fromUtf8(c.data)).text, QString::fromUtf8(c.failure)) << c.data;
}

TEST(DailyMessageFileTest, DataFolderFollowsTheDatabaseKind) {
    const struct {
        const char* kind;
        const char* source;
        const char* folder;
    } cases[] = {
        {"SQLOLED", "DBSRV", "\\\\DBSRV\\QV35\\DAT"},
        {"POSTGRE", "127.0.0.1", "\\\\127.0.0.1\\QV35\\DAT"},
        {"MSDASQL", "pgsrv", "\\\\pgsrv\\QV35\\DAT"},
        {"MICROSO", "\\\\SRV\\QV35\\DAT\\SALE.MDB", "\\\\SRV\\QV35\\DAT"},
        {"MICROSO", "C:\\QV35\\DAT\\SALE.MDB", "C:\\QV35\\DAT"},
        {"SQLITE", "shop.db", "C:\\QV35\\DAT"},
        {"SQLITE", "\\\\SRV\\DATA\\shop.db", "\\\\SRV\\DATA"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DailyMessageFile::dataFolder(QString::fromUtf8(c.kind), QString::fromUtf8(c.source)),
                  QString::fromUtf8(c.folder))
            << c.kind << " " << c.source;
}

TEST_F(FileAdminTest, MessagesAreAppendedToTheDailyFile) {
    const DailyMessageFile messages(QStringLiteral("QV35"), folder(), ini());
    const QDateTime at(QDate(2024, 1, 5), QTime(9, 8, 7));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("unc/dbsrv/qv35/DAT"))));
    EXPECT_EQ(
        messages.append(QStringLiteral("第一則"), QStringLiteral("SQLOLED"), QStringLiteral("DBSRV"), at)
            .text,
        QStringLiteral("QV35RTMSGF00000000") + kEtx);
    EXPECT_TRUE(messages
                    .append(QStringLiteral("second"), QStringLiteral("SQLOLED"), QStringLiteral("DBSRV"),
                            at.addSecs(1))
                    .ok);
    EXPECT_EQ(readBytes(QStringLiteral("unc/dbsrv/qv35/DAT/MSG20240105.txt")),
              "09:08:07\r\n" + toBig5(QStringLiteral("第一則")) + "\r\n09:08:08\r\nsecond\r\n");

    EXPECT_TRUE(
        messages.append(QStringLiteral("local"), QStringLiteral("SQLITE"), QStringLiteral("shop.db"), at).ok);
    EXPECT_EQ(readBytes(QStringLiteral("drives/c/QV35/DAT/MSG20240105.txt")), "09:08:07\r\nlocal\r\n");

    const AdminReply missing =
        messages.append(QStringLiteral("x"), QStringLiteral("POSTGRE"), QStringLiteral("pg"), at);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, QStringLiteral("該目錄不存在-\\\\pg\\QV35\\DAT"));
}

} // namespace
