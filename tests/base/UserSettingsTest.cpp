/*
 * Checks UserSettings, a per-user store keyed by application, section and key, kept in one INI
 * file under the config home with a lock file beside it. The store is driven both through the
 * class and through the program's settings command run as a child process. The tests cover
 * case-insensitive lookup, how values survive a save, the file's mode and whole-file replacement.
 * They also check that writers in several threads and in another process, all at once, leave every
 * entry in place.
 */
#include "base/UserSettings.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <thread>
#include <vector>

using namespace tcpsrv;
using tcpsrv::test::TestHome;

namespace {

// The owner, group and other bits of a file's mode.
const QFile::Permissions kModeBits(0x7077);

class UserSettingsTest : public TestHome {
protected:
    // This is the path defaultPath reports, so the class and the command-line runs below share one
    // file.
    UserSettings store{path(QStringLiteral("config/tcpsrv/user-settings.ini"))};
};

TEST_F(UserSettingsTest, LivesUnderTheConfigHome) {
    EXPECT_EQ(UserSettings::defaultPath(), path(QStringLiteral("config/tcpsrv/user-settings.ini")));
}

// A read of a missing entry gives the passed default. Saving zelo/TCPSRV/loginpwd overwrites the
// Zelo/tcpsrv/LoginPWD entry instead of adding one, so two entries remain.
TEST_F(UserSettingsTest, ReadSaveDeleteWithCaseInsensitiveNames) {
    EXPECT_EQ(store.read(QStringLiteral("Zelo"), QStringLiteral("tcpsrv"), QStringLiteral("LoginPWD"),
                         QStringLiteral("9416")),
              QStringLiteral("9416"));
    ASSERT_TRUE(store.save(QStringLiteral("Zelo"), QStringLiteral("tcpsrv"), QStringLiteral("LoginPWD"),
                           QStringLiteral("1234")));
    ASSERT_TRUE(store.save(QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("KPort"),
                           QStringLiteral("LPT1")));
    ASSERT_TRUE(store.save(QStringLiteral("zelo"), QStringLiteral("TCPSRV"), QStringLiteral("loginpwd"),
                           QStringLiteral("5678")));
    EXPECT_EQ(store.read(QStringLiteral("ZELO"), QStringLiteral("tcpsrv"), QStringLiteral("LOGINPWD")),
              QStringLiteral("5678"));

    // Names keep the spelling they were first written with; entries keep their order.
    const auto entries = store.entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].application, QStringLiteral("Zelo"));
    EXPECT_EQ(entries[0].key, QStringLiteral("LoginPWD"));
    EXPECT_EQ(entries[0].value, QStringLiteral("5678"));
    EXPECT_EQ(entries[1].section, QStringLiteral("KP"));

    // remove finds the entry in any letter case and returns true; after it, read falls back to its
    // default and one entry is left.
    EXPECT_TRUE(store.remove(QStringLiteral("ZELO"), QStringLiteral("TCPSRV"), QStringLiteral("LoginPwd")));
    EXPECT_EQ(store.read(QStringLiteral("Zelo"), QStringLiteral("tcpsrv"), QStringLiteral("LoginPWD"),
                         QStringLiteral("none")),
              QStringLiteral("none"));
    EXPECT_EQ(store.entries().size(), 1);
}

// Leading and trailing blanks, an equals sign and Chinese text inside a value come back unchanged
// from a save and a read.
TEST_F(UserSettingsTest, ValuesKeepBlanksAndChineseText) {
    ASSERT_TRUE(store.save(QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("Title"),
                           QStringLiteral(" 廚房 = A ")));
    EXPECT_EQ(store.read(QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("Title")),
              QStringLiteral(" 廚房 = A "));
}

// After a save, group and other have no access, and the folder holds only the store and its lock
// file.
TEST_F(UserSettingsTest, FileIsPrivateAndReplacedWhole) {
    ASSERT_TRUE(store.save(QStringLiteral("Zelo"), QStringLiteral("tcpsrv"), QStringLiteral("LoginPWD"),
                           QStringLiteral("1")));
    const QFileInfo info(store.path());
    EXPECT_EQ(info.permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_TRUE(info.permissions() & QFile::ReadOwner);
    // No temporary file is left beside it.
    const QStringList names = QDir(info.absolutePath()).entryList(QDir::Files);
    EXPECT_EQ(names,
              QStringList({QStringLiteral("user-settings.ini"), QStringLiteral("user-settings.ini.lock")}));

    // The mode an installer gave the file stays through later writes.
    const QFile::Permissions shared = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(store.path(), shared));
    ASSERT_TRUE(store.save(QStringLiteral("Zelo"), QStringLiteral("tcpsrv"), QStringLiteral("LoginPWD"),
                           QStringLiteral("2")));
    EXPECT_EQ(QFileInfo(store.path()).permissions() & kModeBits, shared);
}

// Four threads, each with its own UserSettings on the same file, save 25 distinct keys apiece
// while another process sets one more. All 4 × 25 + 1 = 101 entries must be present with their
// values, so no save may drop another writer's entries.
TEST_F(UserSettingsTest, ConcurrentWritersLoseNothing) {
    constexpr int kWriters = 4;
    constexpr int kKeys = 25;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([this, w] {
            UserSettings mine(store.path());
            for (int k = 0; k < kKeys; ++k)
                mine.save(QStringLiteral("App%1").arg(w), QStringLiteral("S"), QStringLiteral("K%1").arg(k),
                          QString::number(w * 100 + k));
        });
    }
    // A second process writes at the same time.
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Pointing XDG_CONFIG_HOME at the test home makes the child process use the same store file.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    other.setProcessEnvironment(env);
    other.start(QStringLiteral(TCPSRV_BIN),
                {QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("Other"),
                 QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("V")});
    for (auto& t : threads)
        t.join();
    // The process is waited on only after the threads are joined, so its write can overlap theirs.
    ASSERT_TRUE(other.waitForFinished(10000));
    EXPECT_EQ(other.exitCode(), 0);

    EXPECT_EQ(store.entries().size(), kWriters * kKeys + 1);
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(
                store.read(QStringLiteral("App%1").arg(w), QStringLiteral("S"), QStringLiteral("K%1").arg(k)),
                QString::number(w * 100 + k));
    EXPECT_EQ(store.read(QStringLiteral("Other"), QStringLiteral("S"), QStringLiteral("K")),
              QStringLiteral("V"));
}

// Runs the program's settings command. set exits 0, and get prints the value on a line of its own
// and exits 0. list prints each entry as application\section\key=value, showing the LoginPWD value
// as ***. get of a deleted entry exits 1, and an unknown subcommand exits 2.
TEST_F(UserSettingsTest, CommandLineSetGetListDelete) {
    auto run = [this](const QStringList& args, QString* out = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TCPSRV_BIN), QStringList{QStringLiteral("settings")} + args);
        p.waitForFinished(10000);
        if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitCode();
    };
    QString out;
    EXPECT_EQ(run({QStringLiteral("set"), QStringLiteral("ZE3"), QStringLiteral("KP"),
                   QStringLiteral("KPort"), QStringLiteral("LPT2")}),
              0);
    EXPECT_EQ(run({QStringLiteral("set"), QStringLiteral("Zelo"), QStringLiteral("tcpsrv"),
                   QStringLiteral("LoginPWD"), QStringLiteral("4321")}),
              0);
    // get matches the names in any letter case, as the class does.
    EXPECT_EQ(
        run({QStringLiteral("get"), QStringLiteral("ze3"), QStringLiteral("kp"), QStringLiteral("kport")},
            &out),
        0);
    EXPECT_EQ(out, QStringLiteral("LPT2\n"));
    EXPECT_EQ(run({QStringLiteral("list")}, &out), 0);
    EXPECT_EQ(out, QStringLiteral("ZE3\\KP\\KPort=LPT2\nZelo\\tcpsrv\\LoginPWD=***\n"));
    EXPECT_EQ(
        run({QStringLiteral("delete"), QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("KPort")}),
        0);
    EXPECT_EQ(
        run({QStringLiteral("get"), QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("KPort")}),
        1);
    EXPECT_EQ(run({QStringLiteral("bogus")}), 2);
}

} // namespace
