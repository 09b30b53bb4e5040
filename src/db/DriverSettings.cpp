#include "db/DriverSettings.h"

#include "base/WinPaths.h"
#include "db/ConnectionString.h"

#include <QStringList>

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

// A port number as written: digits only, 1 to 65535; 0 when it is not one.
int portNumber(const QString& text) {
    if (text.isEmpty() || text.size() > 5) return 0;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return 0;
    const int port = text.toInt();
    return port <= 65535 ? port : 0;
}

// The session kinds libpq can be asked to pick among the hosts.
bool isSessionAttrs(const QString& value) {
    static const char* const known[] = {"any",     "read-write", "read-only",
                                        "primary", "standby",    "prefer-standby"};
    for (const char* k : known)
        if (value == QLatin1String(k)) return true;
    return false;
}

// The host, port and session kind of a PostgreSQL link. "Data Source" may
// name several hosts ("pg1,pg2") and "Port" one port for all of them or one
// for each ("5432,5433"): libpq tries them in turn and, unless "Target
// Session Attrs" says otherwise, keeps the first that takes writes, so a
// standby never takes the orders and a reopen after a fail-over finds the
// new primary. The host list goes as the host name, which the driver
// quotes; a port list and the session kind go among the connect options,
// where the driver puts them as written, so only digits, commas and the
// known kinds reach them. A string that cannot be said so is refused.
void setPostgresTargets(const QString& dataSource, const QString& portText, const QString& attrsText,
                        DriverSettings& s) {
    QStringList hosts = dataSource.split(u',');
    for (QString& host : hosts)
        host = host.trimmed();
    if (hosts.size() > 1 && hosts.contains(QString())) {
        s.refusal =
            QStringLiteral("The PostgreSQL Data Source \"%1\" has an empty place in its list of hosts.")
                .arg(dataSource);
        return;
    }
    // One host is passed on as written, as it always was.
    s.hostName = hosts.size() > 1 ? hosts.join(u',') : dataSource;
    if (!portText.isEmpty()) {
        QStringList ports = portText.split(u',');
        for (QString& port : ports) {
            port = port.trimmed();
            if (portNumber(port) == 0) {
                s.refusal = QStringLiteral("The PostgreSQL Port \"%1\" is not a port number (1 to 65535) "
                                           "or a list of them separated by commas.")
                                .arg(portText);
                return;
            }
            port = QString::number(portNumber(port));
        }
        if (ports.size() > 1 && ports.size() != hosts.size()) {
            s.refusal = QStringLiteral("The PostgreSQL connection names %1 host(s) in Data Source but %2 "
                                       "ports: give one port for all hosts, or one for each.")
                            .arg(hosts.size())
                            .arg(ports.size());
            return;
        }
        if (ports.size() == 1)
            s.port = ports.front().toInt();
        else
            s.connectOptions += QStringLiteral(";port=") + ports.join(u',');
    }
    QString attrs = attrsText.toLower();
    if (attrs.isEmpty() && hosts.size() > 1) attrs = QStringLiteral("read-write");
    if (attrs.isEmpty()) return;
    if (!isSessionAttrs(attrs)) {
        s.refusal = QStringLiteral("The PostgreSQL Target Session Attrs \"%1\" is none of any, read-write, "
                                   "read-only, primary, standby, prefer-standby.")
                        .arg(attrsText);
        return;
    }
    s.connectOptions += QStringLiteral(";target_session_attrs=") + attrs;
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
        s.databaseName = catalog;
        s.userName = user;
        s.password = password;
        // A database host that vanished (power cut, network gone) shows as a
        // failed statement within 10 s and, on an idle link, within a minute,
        // not after the system's TCP retries.
        s.connectOptions =
            QStringLiteral("connect_timeout=10;keepalives=1;keepalives_idle=30;keepalives_interval=10;"
                           "keepalives_count=3;tcp_user_timeout=10000");
        setPostgresTargets(dataSource, connectionProperty(cs, QStringLiteral("Port")),
                           connectionProperty(cs, QStringLiteral("Target Session Attrs")), s);
        if (!s.refusal.isEmpty()) s.driver.clear();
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
