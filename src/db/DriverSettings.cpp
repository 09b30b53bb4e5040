#include "db/DriverSettings.h"

#include "base/WinPaths.h"
#include "db/ConnectionString.h"

namespace tcpsrv {

namespace {

bool isKey(const ConnectionItem& item, const char* key) {
    return item.key.compare(QLatin1String(key), Qt::CaseInsensitive) == 0;
}

// ADO keys that only the OLE DB layer reads; ODBC drivers must not see them.
bool isAdoOnlyKey(const ConnectionItem& item) {
    return isKey(item, "Provider") || isKey(item, "Persist Security Info") ||
           isKey(item, "Extended Properties") || isKey(item, "Mode") || isKey(item, "Connect Timeout");
}

QString braced(const QString& name) {
    return name.startsWith(u'{') ? name : u'{' + name + u'}';
}

// MSDASQL passes the string to the ODBC driver manager; the ADO spellings
// of the usual keys become their ODBC names.
QString odbcStringFor(const QString& connectionString) {
    QList<ConnectionItem> out;
    const QList<ConnectionItem> written = parseConnectionString(connectionString);
    bool hasTarget = false;
    for (const ConnectionItem& item : written) {
        if (isKey(item, "Driver") || isKey(item, "DSN") || isKey(item, "FILEDSN")) hasTarget = true;
    }
    // The items of Extended Properties stand where it stands, under the same rules.
    QList<ConnectionItem> items;
    for (const ConnectionItem& item : written) {
        if (isKey(item, "Extended Properties"))
            items += parseConnectionString(item.value);
        else
            items.append(item);
    }
    for (const ConnectionItem& item : items) {
        if (isAdoOnlyKey(item)) continue;
        if (isKey(item, "User ID"))
            out.append({QStringLiteral("UID"), item.value});
        else if (isKey(item, "Password"))
            out.append({QStringLiteral("PWD"), item.value});
        else if (isKey(item, "Initial Catalog"))
            out.append({QStringLiteral("Database"), item.value});
        else if (isKey(item, "Data Source"))
            out.append({hasTarget ? QStringLiteral("Server") : QStringLiteral("DSN"), item.value});
        else
            out.append(item);
    }
    return joinConnectionItems(out);
}

} // namespace

QString providerOf(const QString& connectionString) {
    const QString provider = connectionProperty(connectionString, QStringLiteral("Provider"));
    return provider.isEmpty() ? QStringLiteral("MSDASQL") : provider;
}

DriverSettings translateConnectionString(const QString& cs, const QString& oracleDriver) {
    DriverSettings s;
    const QString provider = providerOf(cs);
    const QString upper = provider.toUpper();
    const QString dataSource = connectionProperty(cs, QStringLiteral("Data Source"));
    const QString catalog = connectionProperty(cs, QStringLiteral("Initial Catalog"));
    const QString user = connectionProperty(cs, QStringLiteral("User ID"));
    const QString password = connectionProperty(cs, QStringLiteral("Password"));

    if (upper.startsWith(u"SQLITE")) {
        s.driver = QStringLiteral("QSQLITE");
        s.databaseName = dataSource.isEmpty() ? QString() : toLocalPath(dataSource);
        s.connectOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
        if (dataSource.isEmpty())
            s.refusal = QStringLiteral("The SQLite connection names no Data Source file.");
    } else if (upper.contains(u"POSTGRESQL")) {
        s.driver = QStringLiteral("QPSQL");
        s.hostName = dataSource;
        s.databaseName = catalog;
        s.userName = user;
        s.password = password;
        const QString port = connectionProperty(cs, QStringLiteral("Port"));
        if (!port.isEmpty()) s.port = port.toInt();
        // A database host that vanished (power cut, network gone) shows as a
        // failed statement within 10 s and, on an idle link, within a minute,
        // not after the system's TCP retries.
        s.connectOptions =
            QStringLiteral("connect_timeout=10;keepalives=1;keepalives_idle=30;keepalives_interval=10;"
                           "keepalives_count=3;tcp_user_timeout=10000");
    } else if (upper.startsWith(u"MSDASQL")) {
        s.driver = QStringLiteral("QODBC");
        s.databaseName = odbcStringFor(cs);
        s.connectOptions = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=10");
    } else if (upper.startsWith(u"SQLOLEDB") || upper.startsWith(u"SQLNCLI") ||
               upper.startsWith(u"MSOLEDBSQL")) {
        s.driver = QStringLiteral("QODBC");
        s.databaseName = joinConnectionItems({{QStringLiteral("Driver"), QStringLiteral("{FreeTDS}")},
                                              {QStringLiteral("Server"), dataSource},
                                              {QStringLiteral("Database"), catalog},
                                              {QStringLiteral("UID"), user},
                                              {QStringLiteral("PWD"), password},
                                              {QStringLiteral("TDS_Version"), QStringLiteral("7.4")}});
        s.connectOptions = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=10");
    } else if (upper.startsWith(u"MSDAORA")) {
        if (oracleDriver.trimmed().isEmpty()) {
            s.refusal =
                QStringLiteral("No ODBC driver for Oracle is set (PARAM/OracleDriver in the INI file).");
            return s;
        }
        s.driver = QStringLiteral("QODBC");
        s.databaseName = joinConnectionItems({{QStringLiteral("Driver"), braced(oracleDriver.trimmed())},
                                              {QStringLiteral("DBQ"), dataSource},
                                              {QStringLiteral("UID"), user},
                                              {QStringLiteral("PWD"), password}});
        s.connectOptions = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=10");
    } else if (upper.startsWith(u"MICROSOFT.JET")) {
        s.refusal = QStringLiteral("Microsoft Jet (Access) database files cannot be opened on this platform; "
                                   "move the data to SQLite or PostgreSQL.");
    } else {
        s.refusal = QStringLiteral("The provider %1 is not available on this platform.").arg(provider);
    }
    return s;
}

} // namespace tcpsrv
