#include "base/Ini.h"
#include "db/ShopDatabase.h"
#include "logs/LogHub.h"
#include "support/ShopDbTest.h"
#include "text/Big5.h"

#include <QFileInfo>

namespace tcpsrv::test {
namespace {

class MainConnectionTest : public TestHome {
protected:
    void SetUp() override {
        TestHome::SetUp();
        connection_ = QObject::connect(&LogHub::instance(), &LogHub::loudErrorRaised,
                                       [this](const QString& text) { shown_ << text; });
    }
    void TearDown() override {
        QObject::disconnect(connection_);
        shop.close();
        TestHome::TearDown();
    }
    void setGcnt(const QString& value) {
        WriteIni(processSettings().IniFile, QStringLiteral("PARAM"), QStringLiteral("GCNT"), value);
    }
    QString errorLog() const { return fromBig5(readBytes(QStringLiteral("tcpsrv.ERR"))); }

    bool initMain() { return shop.InitINIgCNT(processSettings().IniFile, prompt); }
    DbConnection& mainConnection() { return shop.main; }

    ShopDatabase shop;
    PasswordPrompt prompt;
    QStringList shown_;
    QMetaObject::Connection connection_;
};

TEST_F(MainConnectionTest, OpensFromTheIniAndDerivesTheMenuConnection) {
    writeBytes(QStringLiteral("shop.db"), QByteArray());
    setGcnt(QStringLiteral("Provider=SQLite;Data Source=shop.db"));
    ASSERT_TRUE(initMain()) << errorLog().toStdString();
    EXPECT_EQ(shop.dialect().KindName, QStringLiteral("SQLITE"));
    EXPECT_EQ(shop.dialect().ServerDate, QStringLiteral("getdate()"));
    EXPECT_EQ(mainConnection().providerName(), QStringLiteral("SQLite"));
    EXPECT_EQ(mainConnection().dataSource(), QStringLiteral("shop.db"));
    // A menu string written in other letter case still finds shop.db, as Windows would.
    WriteIni(processSettings().IniFile, QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"),
             QStringLiteral("PROVIDER=SQLITE;DATA SOURCE=SHOP.DB"));
    EXPECT_TRUE(shop.openMenuConnection(processSettings().IniFile, QStringLiteral("QV35")));
    EXPECT_TRUE(shop.menuAvailable());
    EXPECT_EQ(shop.menu.dataSource(), QStringLiteral("SHOP.DB"));
    EXPECT_TRUE(shop.menu.execute(QStringLiteral("SELECT 1")).ok());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("SHOP.DB"))));
    EXPECT_TRUE(shown_.isEmpty());
}

TEST_F(MainConnectionTest, AMissingSqliteFileFailsAndIsNotCreated) {
    setGcnt(QStringLiteral("Provider=SQLite;Data Source=none.db;Password=secret"));
    EXPECT_FALSE(initMain());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("none.db"))));
    EXPECT_EQ(errorLog().count(QStringLiteral("處理程序: (ConnectADO)")), 1);
    ASSERT_EQ(shown_.size(), 1);
    EXPECT_TRUE(shown_[0].startsWith(QStringLiteral("連線失敗!\n")));
    EXPECT_TRUE(shown_[0].contains(QStringLiteral("Password=***")));
    EXPECT_TRUE(shown_[0].contains(QStringLiteral("請檢查GCNT設定:") + processSettings().IniFile));
    EXPECT_FALSE(shown_[0].contains(QStringLiteral("secret")));
    EXPECT_FALSE(errorLog().contains(QStringLiteral("secret")));
    // The menu connection then simply stays unavailable.
    EXPECT_FALSE(shop.openMenuConnection(processSettings().IniFile, QStringLiteral("QV35")));
    EXPECT_FALSE(shop.menuAvailable());
}

TEST_F(MainConnectionTest, JetFilesAreRefusedWithAClearReason) {
    DbConnection c;
    EXPECT_FALSE(
        ConnectADO(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\QV35\\shop.mdb"), c));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("Jet")));
    EXPECT_EQ(c.kindKey(), QStringLiteral("MICROSO"));
}

TEST_F(MainConnectionTest, SqlServerWithoutPasswordAsksOnceThroughThePrompt) {
    int asked = 0;
    prompt = ([&](const QString& prompt, const QString& title, const QString& def) -> std::optional<QString> {
        ++asked;
        EXPECT_EQ(
            prompt,
            QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;Initial Catalog=QVSQL;User ID=sa"));
        EXPECT_EQ(title, QStringLiteral("資料庫連線密碼"));
        EXPECT_EQ(def, QStringLiteral("xxxx"));
        return QStringLiteral("typed");
    });
    setGcnt(QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;Initial Catalog=QVSQL;User ID=sa"));
    EXPECT_FALSE(initMain()); // nothing listens there
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(mainConnection().connectionString().endsWith(QStringLiteral(";Password=typed;")));
    EXPECT_FALSE(errorLog().contains(QStringLiteral("typed")));

    setGcnt(QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;User ID=sa;PASSWORD=pw"));
    EXPECT_FALSE(initMain());
    EXPECT_EQ(asked, 1);
}

TEST_F(MainConnectionTest, HeadlessWithoutPromptAppendsNothing) {
    setGcnt(QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;User ID=sa"));
    EXPECT_FALSE(initMain());
    EXPECT_EQ(mainConnection().connectionString(),
              QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;User ID=sa"));
}

using BrokenConnectionTest = ShopDbTest;

TEST_P(BrokenConnectionTest, ALostLinkIsReopenedForTheNextStatement) {
    if (GetParam() == DbEngine::SQLite) GTEST_SKIP() << "a file has no link to lose";
    // The backend ends while it answers: that statement fails, the next one
    // runs on a new link.
    const DbResult killed =
        mainConnection().execute(QStringLiteral("SELECT pg_terminate_backend(pg_backend_pid())"));
    const DbResult probe = mainConnection().execute(QStringLiteral("SELECT 1"));
    EXPECT_FALSE(killed.ok());
    ASSERT_TRUE(probe.ok()) << probe.error().description.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM xxPARAM")), QStringLiteral("0"));
}

TEST_P(BrokenConnectionTest, AFailedStatementInsideATransactionLeavesItToItsOwner) {
    ASSERT_TRUE(mainConnection().beginTrans());
    run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('A', '1')"));
    EXPECT_FALSE(mainConnection().execute(QStringLiteral("SELECT NoSuchColumn FROM xxPARAM")).ok());
    mainConnection().execute(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('B', '2')"));
    EXPECT_TRUE(mainConnection().inTransaction());
    EXPECT_TRUE(mainConnection().rollbackTrans());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM xxPARAM")), QStringLiteral("0"));
}

INSTANTIATE_TEST_SUITE_P(Engines, BrokenConnectionTest, allDbEngines(), engineName);

} // namespace
} // namespace tcpsrv::test
