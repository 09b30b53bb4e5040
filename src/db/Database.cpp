#include "db/Database.h"

#include "host/Ini.h"
#include "host/ProcessSettings.h"
#include "logs/LogHub.h"

#include <QCoreApplication>

namespace tcpsrv {

namespace {

struct DatabaseState {
    DbConnection main;
    DbConnection menu;
    bool menuAvailable = false;
    DBDialect dialect;
    PasswordPrompt prompt;
};

void closeConnectionsAtExit();

// Kept until the process ends; the connections close while Qt is still up
// (a static destroyed after Qt's own would crash the exit).
DatabaseState& state() {
    static DatabaseState* s = [] {
        qAddPostRoutine(closeConnectionsAtExit);
        return new DatabaseState;
    }();
    return *s;
}

void closeConnectionsAtExit() {
    state().main.close();
    state().menu.close();
    state().menuAvailable = false;
}

} // namespace

DbConnection& mainConnection() { return state().main; }
DbConnection& menuConnection() { return state().menu; }
bool menuConnectionAvailable() { return state().menuAvailable; }
const DBDialect& dbDialect() { return state().dialect; }

void setPasswordPrompt(PasswordPrompt prompt) {
    state().prompt = std::move(prompt);
}

bool ConnectADO(const QString& connectionString, DbConnection& connection) {
    OpError error;
    if (connection.open(connectionString, &error)) return true;
    QuietError(QStringLiteral("ConnectADO"), error);
    return false;
}

bool InitINIgCNT() {
    const QString iniFile = processSettings().IniFile;
    QString cs = ReadIni(iniFile, QStringLiteral("PARAM"), QStringLiteral("GCNT"));
    if (cs.indexOf(QLatin1String("SQLOLE"), 0, Qt::CaseInsensitive) > 0
        && !cs.contains(QLatin1String("Password="), Qt::CaseInsensitive) && state().prompt) {
        const std::optional<QString> typed =
            state().prompt(cs, QStringLiteral("資料庫連線密碼"), QStringLiteral("xxxx"));
        // The typed password lives in memory only; the INI is not changed.
        cs += QStringLiteral(";Password=") + typed.value_or(QString()) + u';';
    }
    if (!ConnectADO(cs, mainConnection())) {
        LogHub::instance().publishLoudError(QStringLiteral("連線失敗!") + u'\n' + mainConnection().displayConnectionString()
                                            + u'\n' + QStringLiteral("請檢查GCNT設定:") + iniFile);
        return false;
    }
    SetDBType();
    return true;
}

void SetDBType() {
    const DbConnection& main = mainConnection();
    state().dialect = dialectForKind(dbKindKey(main.providerName(), main.connectionString()));
    processSettings().DateQuote = state().dialect.DateQuote;
}

QString menuConnectionString(const QString& gcntMenu, const QString& mainString, const QString& apid) {
    // The string keeps its letter case: upper-casing it would change the
    // password and, on PostgreSQL, the database name. Only the catalogue
    // name is matched without regard to case.
    QString cs = gcntMenu.trimmed();
    if (cs.isEmpty() && apid == u"QV35")
        cs = QString(mainString).replace(QLatin1String("QVSQL"), QLatin1String("QV35MENU"), Qt::CaseInsensitive);
    return cs;
}

bool openMenuConnection(const QString& apid) {
    const QString gcntMenu = ReadIni(processSettings().IniFile, QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"));
    const QString cs = menuConnectionString(gcntMenu, mainConnection().connectionString(), apid);
    state().menuAvailable = ConnectADO(cs, menuConnection());
    return state().menuAvailable;
}

void resetDatabaseStateForTesting() {
    state().main.close();
    state().menu.close();
    state().menuAvailable = false;
    state().dialect = DBDialect();
    processSettings().DateQuote = QStringLiteral("'");
}

} // namespace tcpsrv
