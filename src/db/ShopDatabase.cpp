#include "db/ShopDatabase.h"

#include "base/Ini.h"
#include "logs/ErrorLog.h"
#include "logs/LogHub.h"

namespace tcpsrv {

bool ConnectADO(const QString& connectionString, DbConnection& connection) {
    OpError error;
    if (connection.open(connectionString, &error)) return true;
    QuietError(QStringLiteral("ConnectADO"), error);
    return false;
}

bool ShopDatabase::InitINIgCNT(const QString& iniFile, const PasswordPrompt& prompt) {
    QString cs = ReadIni(iniFile, QStringLiteral("PARAM"), QStringLiteral("GCNT"));
    if (cs.indexOf(QLatin1String("SQLOLE"), 0, Qt::CaseInsensitive) > 0 &&
        !cs.contains(QLatin1String("Password="), Qt::CaseInsensitive) && prompt) {
        const std::optional<QString> typed =
            prompt(cs, QStringLiteral("資料庫連線密碼"), QStringLiteral("xxxx"));
        // The typed password lives in memory only; the INI is not changed.
        cs += QStringLiteral(";Password=") + typed.value_or(QString()) + u';';
    }
    // The service's commits are on every order's path; the spooler's
    // connection keeps the journal short.
    main.setRareCheckpoints(true);
    main.setRole(QStringLiteral("main"));
    if (!ConnectADO(cs, main)) {
        LogHub::instance().publishLoudError(QStringLiteral("連線失敗!") + u'\n' +
                                            main.displayConnectionString() + u'\n' +
                                            QStringLiteral("請檢查GCNT設定:") + iniFile);
        main.close(); // a service that cannot start holds no connection
        return false;
    }
    SetDBType();
    return true;
}

void ShopDatabase::SetDBType() {
    dialect_ = dialectForKind(dbKindKey(main.providerName(), main.connectionString()));
}

QString menuConnectionString(const QString& gcntMenu, const QString& mainString, const QString& apid) {
    // The string keeps its letter case: upper-casing it would change the
    // password and, on PostgreSQL, the database name. Only the catalogue
    // name is matched without regard to case.
    QString cs = gcntMenu.trimmed();
    if (cs.isEmpty() && apid == u"QV35")
        cs = QString(mainString)
                 .replace(QLatin1String("QVSQL"), QLatin1String("QV35MENU"), Qt::CaseInsensitive);
    return cs;
}

bool ShopDatabase::openMenuConnection(const QString& iniFile, const QString& apid) {
    const QString gcntMenu = ReadIni(iniFile, QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"));
    menu.setRole(QStringLiteral("menu"));
    menuAvailable_ = ConnectADO(menuConnectionString(gcntMenu, main.connectionString(), apid), menu);
    return menuAvailable_;
}

void ShopDatabase::close() {
    main.close();
    menu.close();
    menuAvailable_ = false;
    dialect_ = DBDialect();
}

} // namespace tcpsrv
