/*
 * Gives each test a temporary server home: SetUp saves the process settings and XDG_CONFIG_HOME
 * and points both into the temporary directory, and TearDown restores them and clears the test
 * clock. ConsoleTestHome turns the log hub's headless mode off for its tests and back on after.
 */
#include "support/TestHome.h"

#include "base/Clock.h"
#include "logs/LogHub.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace tcpsrv::test {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The whole file is read again on every check and counts as complete only once it ends with a
// newline, so a half-written last line is never returned.
QByteArray waitForFile(const QString& path, int ms) {
    QByteArray bytes;
    const bool whole = QTest::qWaitFor(
        [&] {
            bytes = readFile(path);
            return bytes.endsWith('\n');
        },
        ms);
    return whole ? bytes : QByteArray();
}

void TestHome::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    saved_ = processSettings();
    oldConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("config"))));
    ProcessSettings& g = processSettings();
    // Reset to defaults before pointing into the home, so no value from an earlier test stays.
    g = ProcessSettings{};
    g.Folder = dir_.path();
    g.Prog = QStringLiteral("tcpsrv");
    g.IniFile = dir_.filePath(QStringLiteral("tcpsrv.INI"));
    g.LogFile = dir_.filePath(QStringLiteral("tcpsrv.LOG"));
    g.ErrFile = dir_.filePath(QStringLiteral("tcpsrv.ERR"));
}

void TestHome::TearDown() {
    setClockForTesting({});
    processSettings() = saved_;
    qputenv("XDG_CONFIG_HOME", oldConfig_);
}

QByteArray TestHome::readBytes(const QString& name) const {
    return readFile(path(name));
}

void TestHome::writeBytes(const QString& name, const QByteArray& bytes) const {
    const QString p = path(name);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void ConsoleTestHome::SetUp() {
    TestHome::SetUp();
    LogHub::instance().setHeadless(false);
}

void ConsoleTestHome::TearDown() {
    LogHub::instance().setHeadless(true);
    TestHome::TearDown();
}

} // namespace tcpsrv::test
