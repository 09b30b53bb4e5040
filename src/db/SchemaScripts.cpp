/*
 * Loads the shop schema scripts from Qt resources and runs them statement by statement on a
 * connection. splitSqlScript is the shared step. createShopSchema and runSqlScript execute every
 * statement it yields and stop at the first failure. ensureShopTable runs only the statements
 * naming one table, after the catalogue shows that table missing. schemaSpelling builds, once, a
 * map from lower-case names to the table and column spellings of the SQLite script.
 */
#include "db/SchemaScripts.h"

#include "db/DbConnection.h"
#include "db/DbDialect.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

namespace tcpsrv {

namespace {

QString resourceText(const QString& name) {
    QFile file(QStringLiteral(":/db/schema/") + name);
    // An absent or unreadable resource gives empty text, which runSqlScript then reports as a
    // missing script.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString shopSchemaScript(const QString& kindKey) {
    if (kindKey == u"SQLITE") return resourceText(QStringLiteral("sqlite.sql"));
    if (isPostgresKind(kindKey)) return resourceText(QStringLiteral("postgresql.sql"));
    return resourceText(QStringLiteral("sqlserver.sql"));
}

QStringList splitSqlScript(const QString& script) {
    QStringList statements;
    QString current;
    auto flush = [&] {
        // Each statement is trimmed, and one of only whitespace is dropped, so blank runs between
        // separators add nothing.
        if (!current.trimmed().isEmpty()) statements.append(current.trimmed());
        current.clear();
    };
    // A script made of GO batches keeps each batch whole: a procedure body
    // holds many ";".
    static const QRegularExpression goLine(QStringLiteral("^\\s*GO\\s*$"),
                                           QRegularExpression::MultilineOption |
                                               QRegularExpression::CaseInsensitiveOption);
    // One GO line anywhere puts the whole script in batch mode, where ";" no longer ends a
    // statement.
    const bool batches = goLine.match(script).hasMatch();
    const qsizetype n = script.size();
    qsizetype i = 0;
    bool lineStart = true;
    while (i < n) {
        const QChar c = script[i];
        if (lineStart) {
            qsizetype end = script.indexOf(u'\n', i);
            if (end < 0) end = n;
            // A line whose trimmed text is GO ends the batch and is itself dropped; i moves past
            // its newline, or past n on a last line, which ends the loop.
            if (script.mid(i, end - i).trimmed().compare(u"GO", Qt::CaseInsensitive) == 0) {
                flush();
                i = end + 1;
                continue;
            }
        }
        lineStart = false;
        // A "--" comment is skipped up to its newline but not over it, so the newline is still
        // kept and marks the next line start.
        if (c == u'-' && i + 1 < n && script[i + 1] == u'-') {
            qsizetype end = script.indexOf(u'\n', i);
            i = end < 0 ? n : end;
            continue;
        }
        if (c == u'\'') {
            qsizetype end = i + 1;
            // A doubled quote ('') stays inside the literal; an unclosed literal runs to the end
            // of the script.
            while (end < n) {
                if (script[end] == u'\'') {
                    if (end + 1 < n && script[end + 1] == u'\'')
                        end += 2;
                    else
                        break;
                } else {
                    ++end;
                }
            }
            // end is the closing quote, so +1 keeps it; for an unclosed literal mid stops at n.
            current += QStringView(script).mid(i, end + 1 - i);
            i = end + 1;
            continue;
        }
        if (c == u'$' && i + 1 < n && script[i + 1] == u'$') {
            // The body runs to the next "$$", or to the end of the script when none follows.
            const qsizetype end = script.indexOf(QLatin1String("$$"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            current += QStringView(script).mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c == u';' && !batches) {
            flush();
            ++i;
            continue;
        }
        if (c == u'\n') lineStart = true;
        current += c;
        ++i;
    }
    // Text after the last separator becomes the final statement.
    flush();
    return statements;
}

QString demoShopScript() {
    return resourceText(QStringLiteral("demo_shop.sql"));
}

bool createShopSchema(DbConnection& connection, OpError* error) {
    return runSqlScript(connection, shopSchemaScript(connection.kindKey()), error);
}

bool runSqlScript(DbConnection& connection, const QString& script, OpError* error) {
    // An empty script is reported as FileNotFound before any statement runs.
    if (script.isEmpty()) {
        if (error) *error = {ErrNo::FileNotFound, QStringLiteral("The script is missing.")};
        return false;
    }
    // Statements before a failing one stay executed; nothing here rolls them back.
    for (const QString& statement : splitSqlScript(script)) {
        const DbResult result = connection.execute(statement);
        if (!result.ok()) {
            if (error) *error = result.error();
            return false;
        }
    }
    return true;
}

QString schemaSpelling(const QString& name) {
    // Built once, on the first call, from the SQLite script alone.
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> map;
        static const QRegularExpression table(QStringLiteral("CREATE TABLE (\\w+)"));
        static const QRegularExpression column(QStringLiteral("^\\s+(\\w+)\\s"),
                                               QRegularExpression::MultilineOption);
        const QString script = resourceText(QStringLiteral("sqlite.sql"));
        // A column is any word that starts an indented line and is followed by whitespace. A later
        // match for the same lower-case name overwrites an earlier one.
        for (const QRegularExpression* re : {&table, &column}) {
            auto it = re->globalMatch(script);
            while (it.hasNext()) {
                const QString found = it.next().captured(1);
                map.insert(found.toLower(), found);
            }
        }
        return map;
    }();
    return names.value(name.toLower());
}

// From the catalogue: a statement on a missing table would count as a
// failure of the link.
bool shopTableExists(DbConnection& connection, const QString& table) {
    // Only entries typed TABLE count, and the name is compared without regard to case.
    for (const DbCatalogEntry& entry : connection.tableCatalogue())
        if (entry.type == QLatin1String("TABLE") && entry.name.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool ensureShopTable(DbConnection& connection, const QString& table, OpError* error) {
    if (shopTableExists(connection, table)) return true;
    // Every statement whose text contains the table name runs, which takes in its CREATE TABLE and
    // the index statements that name it.
    for (const QString& statement : splitSqlScript(shopSchemaScript(connection.kindKey()))) {
        if (!statement.contains(table, Qt::CaseInsensitive)) continue;
        DbResult r = connection.execute(statement);
        // A failing statement is forgiven when the table exists afterwards, for example when
        // another server created it meanwhile.
        if (r.ok() || shopTableExists(connection, table)) continue;
        if (error) *error = r.error();
        return false;
    }
    return true;
}

} // namespace tcpsrv
