/*
 * Tests RegistryView, which turns the saved settings in a UserSettings ini file into an admin
 * reply. The fixture's save writes an app/section/key/value entry to that file, and reply builds a
 * new RegistryView over the same file on each call, so it sees everything saved so far. The tests
 * check the row order, which apps are left out, which keys have their values masked, and the three
 * refusal texts.
 */
#include "commands/RegistryView.h"
#include "support/TestHome.h"

#include <QDir>

using namespace tcpsrv;
using tcpsrv::test::TestHome;

namespace {

const QChar kTab = QLatin1Char('\t');

class RegistryViewTest : public TestHome {
protected:
    UserSettings store() const {
        return UserSettings(path(QStringLiteral("config/tcpsrv/user-settings.ini")));
    }
    void save(const char* app, const char* section, const char* key, const QString& value) {
        ASSERT_TRUE(
            store().save(QString::fromUtf8(app), QString::fromUtf8(section), QString::fromUtf8(key), value));
    }
    // The default data is six characters; a five-character request is refused.
    AdminReply reply(const QString& data = QStringLiteral("XXXXXX")) const {
        return RegistryView(store()).reply(QStringLiteral("QV35"), data);
    }
    // Builds one expected line: three keys and the value, joined by tabs.
    static QString row(const char* a, const char* b, const char* c, const QString& d) {
        return QString::fromUtf8(a) + kTab + QString::fromUtf8(b) + kTab + QString::fromUtf8(c) + kTab + d;
    }
};

TEST_F(RegistryViewTest, ListsSettingsInStoreOrderLeavingOutKitAndMicrosoftAndHidingPasswords) {
    save("ZORBINE", "tcpsrv", "ShutDownTime", QStringLiteral("07:30"));
    save("Zelo", "tcpsrv", "LoginPWD", QStringLiteral("9416"));
    save("ID_KIT", "Setup", "Serial", QStringLiteral("K-1"));
    save("ID_KITCHEN", "Setup", "Serial", QStringLiteral("K-2"));
    // Lower-case "id_kit" is kept, while ID_KIT and ID_KITCHEN are both left out.
    save("id_kit", "Other", "Serial", QStringLiteral("K-3")); // the kit's prefix is upper case only
    // "Microsoft" and "MICROSOFT.NET" are left out whatever their case, but "MyMicrosoftTool",
    // which only contains the word, is kept.
    save("Microsoft", "Office", "Path", QStringLiteral("x"));
    save("MICROSOFT.NET", "Fw", "Ver", QStringLiteral("4"));
    save("MyMicrosoftTool", "A", "B", QStringLiteral("kept"));
    save("QVSendWNT", "FTP", "FtpHostIP", QStringLiteral("10.0.0.2"));
    save("QVSendWNT", "FTP", "FtpUserName", QStringLiteral("shop"));
    save("QVSendWNT", "FTP", "FtpPassword", QStringLiteral("ftp-secret"));
    save("ZE3", "KP", "UserPwd2", QStringLiteral("p2"));
    save("ZE3", "KP", "DbPassword", QStringLiteral("p3"));
    // The value contains NUL characters; the listing drops them, so it shows "ab".
    save("ZE3", "KP", "Multi", QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(0));
    save("ZORBINE", "tcpsrv", "Port", QStringLiteral("3501"));

    const AdminReply r = reply();
    ASSERT_TRUE(r.ok) << r.text.toStdString();
    // Rows follow the store's order grouped by app, so ZORBINE's Port, though saved last, comes
    // right after ShutDownTime. Password-like keys such as LoginPWD, UserPwd2, FtpPassword and
    // DbPassword show "***".
    const QString body =
        QStringList{
            QStringLiteral("KEY 1\tKEY 2\tKEY 3\tValue"),
            row("ZORBINE", "tcpsrv", "ShutDownTime", QStringLiteral("07:30")),
            row("ZORBINE", "tcpsrv", "Port", QStringLiteral("3501")),
            row("Zelo", "tcpsrv", "LoginPWD", QStringLiteral("***")),
            row("id_kit", "Other", "Serial", QStringLiteral("K-3")),
            row("MyMicrosoftTool", "A", "B", QStringLiteral("kept")),
            row("QVSendWNT", "FTP", "FtpHostIP", QStringLiteral("10.0.0.2")),
            row("QVSendWNT", "FTP", "FtpUserName", QStringLiteral("shop")),
            row("QVSendWNT", "FTP", "FtpPassword", QStringLiteral("***")),
            row("ZE3", "KP", "UserPwd2", QStringLiteral("***")),
            row("ZE3", "KP", "DbPassword", QStringLiteral("***")),
            row("ZE3", "KP", "Multi", QStringLiteral("ab")),
        }
            .join(QLatin1Char(';'));
    EXPECT_EQ(r.text, QStringLiteral("QV35SCHEMA00000000") + body + QChar(3));
    // No secret value appears anywhere in the reply.
    for (const char* secret : {"9416", "ftp-secret", "p2", "p3"})
        EXPECT_FALSE(r.text.contains(QString::fromUtf8(secret))) << secret;
}

TEST_F(RegistryViewTest, Refusals) {
    // Five characters of data gives the format-error text.
    EXPECT_EQ(reply(QStringLiteral("XXXXX")).text, QStringLiteral("指令格式錯誤"));
    EXPECT_EQ(reply().text, QStringLiteral("無Registry")); // nothing saved yet

    save("ID_KIT", "Setup", "Serial", QStringLiteral("K-1"));
    save("microsoft", "Office", "Path", QStringLiteral("x"));
    // A store that holds only left-out apps is treated like an empty one: not ok, with the same
    // empty-store text.
    const AdminReply onlyHidden = reply();
    EXPECT_FALSE(onlyHidden.ok);
    EXPECT_EQ(onlyHidden.text, QStringLiteral("無Registry"));

    // A store that exists but cannot be read.
    const QString file = store().path();
    // A directory is put in place of the ini file, so the store exists but cannot be read, which
    // gives a separate read-failure text.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    const AdminReply unreadable = reply();
    EXPECT_FALSE(unreadable.ok);
    EXPECT_EQ(unreadable.text, QStringLiteral("讀取Registry失敗"));
}

} // namespace
