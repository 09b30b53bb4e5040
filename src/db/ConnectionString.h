#pragma once

#include <QList>
#include <QString>

namespace tcpsrv {

// One "Key=Value" item of a connection string, as written.
struct ConnectionItem {
    QString key;
    QString value;
};

// Splits an ADO/ODBC connection string ("Provider=X;Data Source=Y;...") into
// its items. Values may be wrapped in {braces} or quotes when they hold ";";
// a braced value keeps its braces, and "}}" in it stands for "}".
QList<ConnectionItem> parseConnectionString(const QString& text);

// The value of the first item whose key matches (any letter case), trimmed;
// empty when there is none.
QString connectionProperty(const QString& text, const QString& key);

// Joins items back into "Key=Value;" form, bracing values that would not
// read back the same otherwise (with "}" doubled inside the braces).
QString joinConnectionItems(const QList<ConnectionItem>& items);

} // namespace tcpsrv
