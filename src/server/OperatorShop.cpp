/*
 * Helpers shared by the operator commands. They tell whether a server holds the home's lock, open
 * the shop database with its job table, word where a queued job will be printed, and read the
 * business day from the shop's parameters.
 */
#include "server/OperatorShop.h"

#include "base/InstanceLock.h"
#include "base/ProcessSettings.h"
#include "db/Parameters.h"
#include "db/PrintJobTable.h"
#include "db/ShopDatabase.h"
#include "text/DateDisplay.h"

#include <QDate>

namespace tcpsrv {

bool serverRunsOn(const OperatorHome& home) {
    InstanceLock probe; // released at once: a server starting now must not find it taken
    // acquire fails when another process holds the lock for this folder and program name, which is
    // taken to mean a server runs there.
    return !probe.acquire(home.folder, home.prog);
}

// The shop database of the home, with the job table in place.
bool openShop(ShopDatabase& shop, QTextStream& err) {
    // The database is opened from the INI named in the process settings, so InitGlobal must have
    // filled them first.
    if (!shop.InitINIgCNT(processSettings().IniFile)) {
        err << "cannot open the shop database: " << shop.main.displayConnectionString() << '\n';
        return false;
    }
    OpError error;
    if (!ensurePrintJobTable(shop.main, &error)) {
        err << "cannot make the print job table: " << error.description << '\n';
        return false;
    }
    return true;
}

QString spoolerNote(const OperatorHome& home) {
    return serverRunsOn(home)
               ? QStringLiteral("the running server delivers it")
               : QStringLiteral("no server runs on this home: it prints once the server starts");
}

// When OPDATE is present and reads as a valid date, OpDate becomes that date as yyyy/MM/dd and
// NumberingDay becomes the same day as yyyyMMdd. Otherwise OpDate stays empty and numbering uses
// today. PrintOrderNoAmt is upper-cased, and becomes N when the parameter is missing.
BusinessDay businessDayOf(DbConnection& db) {
    BusinessDay day;
    QString value;
    const QDate date = getParamValue(db, QStringLiteral("OPDATE"), value) ? dateOfValue(value) : QDate();
    day.OpDate = date.isValid() ? date.toString(QStringLiteral("yyyy/MM/dd")) : QString();
    day.NumberingDay = (date.isValid() ? date : QDate::currentDate()).toString(QStringLiteral("yyyyMMdd"));
    day.PrintOrderNoAmt =
        getParamValue(db, QStringLiteral("PrintOrderNoAmt"), value) ? value.toUpper() : QStringLiteral("N");
    return day;
}

} // namespace tcpsrv
