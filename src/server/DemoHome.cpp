/*
 * Builds a demo home folder: a new SQLite shop database holding the schema and the demo shop, then
 * the INI entries that point the service at it. An existing shop.db stops the whole run, and a
 * database that fails to build is deleted again.
 */
#include "server/DemoHome.h"

#include "base/Ini.h"
#include "db/DbConnection.h"
#include "db/SchemaScripts.h"
#include "db/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tcpsrv {

namespace {

// The shop database of the demo: the full schema and the demo shop, built in
// one transaction so a failure leaves no half-made file behind.
bool createDemoDatabase(const QString& file, QString* error) {
    {
        QFile empty(file);
        // NewOnly fails when the file already exists, so even a file made after the existence
        // check is not overwritten; the empty file is closed at the end of this block.
        if (!empty.open(QIODevice::NewOnly)) {
            if (error) *error = QStringLiteral("cannot create ") + file;
            return false;
        }
    }
    bool ok = false;
    OpError why;
    {
        // The connection lives in this block, so it is closed before a failed file is removed
        // below.
        DbConnection db;
        if (db.open(QStringLiteral("Provider=SQLite;Data Source=") + QFileInfo(file).absoluteFilePath(),
                    &why)) {
            Transaction transaction(db);
            if (!transaction.began()) {
                // why carries the failure of open, begin, schema, script or commit, whichever came
                // first, and is reported only when ok stays false.
                why = transaction.error();
            } else if (createShopSchema(db, &why) && runSqlScript(db, demoShopScript(), &why)) {
                const Expected<void> committed = transaction.commit();
                ok = committed.has_value();
                if (!ok) why = committed.error();
            }
        }
    }
    if (!ok) {
        QFile::remove(file);
        if (error) *error = QStringLiteral("cannot build the demo database: ") + why.description;
    }
    return ok;
}

} // namespace

bool createDemoHome(const QString& folder, QString* error) {
    // mkpath also succeeds for a folder that is already there.
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("cannot create ") + folder;
        return false;
    }
    const QDir home(folder);
    const QString database = home.absoluteFilePath(QStringLiteral("shop.db"));
    if (QFileInfo::exists(database)) {
        // Never overwrite a shop's data.
        if (error) *error = database + QStringLiteral(" already exists");
        return false;
    }
    if (!createDemoDatabase(database, error)) return false;
    const QString ini = home.absoluteFilePath(QStringLiteral("tcpsrv.INI"));
    // The menu tables live in the same database.
    const bool written =
        WriteIni(ini, QStringLiteral("PARAM"), QStringLiteral("PORTNO"), QStringLiteral("3501")) &&
        WriteIni(ini, QStringLiteral("PARAM"), QStringLiteral("GCNT"),
                 QStringLiteral("Provider=SQLite;Data Source=shop.db")) &&
        WriteIni(ini, QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"),
                 QStringLiteral("Provider=SQLite;Data Source=shop.db")) &&
        WriteIni(ini, QStringLiteral("PARAM"), QStringLiteral("WebPort"), QStringLiteral("3580"));
    // The writes stop at the first failure, and the database already built stays in place.
    if (!written && error) *error = QStringLiteral("cannot write ") + ini;
    return written;
}

} // namespace tcpsrv
