#include "db/PrintJobTable.h"

#include "base/Ini.h"
#include "db/DbConnection.h"
#include "db/DbDialect.h"
#include "db/SchemaScripts.h"
#include "db/SqlArgs.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

const QString kColumns = QStringLiteral(
    "JobID, CreatedTime, QueuedTime, Printer, Kind, OrderPID, OrderTime, KPort, TicketMark, Options, "
    "JobState, Attempts, LastError, DeliveredTime, ServerId, OrigPrinter, MayBePrinted");

QDateTime dateOrNull(const DbResult& row, const QString& name) {
    const QVariant v = row.value(name);
    return v.isNull() ? QDateTime() : v.toDateTime();
}

PrintJob jobOfRow(const DbResult& row, bool withDocument) {
    PrintJob job;
    job.id = row.value(u"JobID"_s).toLongLong();
    job.created = dateOrNull(row, u"CreatedTime"_s);
    job.queued = dateOrNull(row, u"QueuedTime"_s);
    job.printer = row.text(u"Printer"_s);
    job.kind = row.text(u"Kind"_s);
    if (withDocument) job.document = row.text(u"Document"_s);
    job.orderPID = row.text(u"OrderPID"_s);
    job.orderTime = row.text(u"OrderTime"_s);
    job.kport = row.text(u"KPort"_s);
    job.ticketMark = row.text(u"TicketMark"_s);
    job.options = row.text(u"Options"_s);
    job.state = row.text(u"JobState"_s);
    job.attempts = row.value(u"Attempts"_s).toInt();
    job.lastError = row.text(u"LastError"_s);
    job.delivered = dateOrNull(row, u"DeliveredTime"_s);
    job.serverId = row.text(u"ServerId"_s);
    job.origPrinter = row.text(u"OrigPrinter"_s);
    job.mayBePrinted = row.value(u"MayBePrinted"_s).toInt() != 0;
    return job;
}

bool failWith(const DbResult& r, OpError* error) {
    if (error) *error = r.error();
    return false;
}

} // namespace

QString printServerId(const QString& iniFile, const QString& machine, const QString& folder) {
    const QString configured = ReadIni(iniFile, u"PARAM"_s, u"ServerId"_s);
    if (!configured.isEmpty()) return configured;
    return machine + QLatin1Char(':') + QDir::cleanPath(folder);
}

namespace {

// Whether the table has a column: read from the columns of an empty
// result, since a statement that fails would count as a lost link.
bool hasColumn(DbConnection& db, const QString& column, bool* has, OpError* error) {
    DbResult probe = db.execute(u"SELECT * FROM PRINTJOB WHERE 1 = 0"_s);
    if (!probe.ok()) return failWith(probe, error);
    *has = probe.indexOf(column) >= 0;
    probe.close();
    return true;
}

// Adds a column a table made by an earlier version lacks; then runs the
// statement that fills it for the rows already there, when there is one.
bool ensureColumn(DbConnection& db, const QString& column, const QString& definition, const QString& fill,
                  OpError* error) {
    bool has = false;
    if (!hasColumn(db, column, &has, error)) return false;
    if (has) return true;
    DbResult r = db.execute(u"ALTER TABLE PRINTJOB ADD "_s + column + u' ' + definition);
    if (!r.ok()) {
        // Another server on the same shop database may have added it meanwhile.
        if (hasColumn(db, column, &has, error) && has) return true;
        return failWith(r, error);
    }
    if (fill.isEmpty()) return true;
    DbResult filled = db.execute(fill);
    return filled.ok() || failWith(filled, error);
}
} // namespace

bool ensurePrintJobTable(DbConnection& db, OpError* error) {
    if (!shopTableExists(db, u"PRINTJOB"_s)) return ensureShopTable(db, u"PRINTJOB"_s, error);
    // A table made before jobs could move to a backup printer lacks OrigPrinter.
    const QString text = db.kindKey() == u"SQLOLED"_s ? u"NVARCHAR(100)"_s : u"VARCHAR(100)"_s;
    if (!ensureColumn(db, u"OrigPrinter"_s, text, QString(), error)) return false;
    // One made before a job knew whether it may be on paper: a job caught
    // printing then may be.
    if (!ensureColumn(db, u"MayBePrinted"_s, u"INTEGER NOT NULL DEFAULT 0"_s,
                      u"UPDATE PRINTJOB SET MayBePrinted = 1 WHERE JobState = '"_s + PrintJobState::Printing +
                          u"'"_s,
                      error))
        return false;
    // The head of a printer's queue is read from an index that holds the
    // JobID too; SQLite's indexes hold it anyway. A table made before has
    // it added here; without it the spooler still works, only slower.
    if (isPostgresKind(db.kindKey()))
        db.execute(
            u"CREATE INDEX IF NOT EXISTS PRINTJOB_Head ON PRINTJOB (ServerId, JobState, Printer, JobID)"_s);
    return true;
}

bool insertPrintJob(DbConnection& db, PrintJob& job, OpError* error) {
    job.created = QDateTime::currentDateTime(); // the machine's clock: these times pace the spooler
    job.queued = job.created;
    job.state = PrintJobState::Queued;
    job.attempts = 0;
    job.mayBePrinted = false;
    // PostgreSQL hands the new JobID back with the insert: no lastval() round trip.
    const bool returning = isPostgresKind(db.kindKey());
    DbResult r = db.executeBound(
        u"INSERT INTO PRINTJOB (CreatedTime, QueuedTime, Printer, Kind, Document, OrderPID, "
        u"OrderTime, KPort, TicketMark, Options, JobState, Attempts, LastError, ServerId, MayBePrinted) "
        u"VALUES (?,?,?,?,?,?,?,?,?,?,?,0,'',?,0)"_s +
            (returning ? u" RETURNING JobID"_s : QString()),
        {sqlDate(job.created), sqlDate(job.queued), sqlText(job.printer), sqlText(job.kind),
         sqlText(job.document), sqlText(job.orderPID), sqlText(job.orderTime), sqlText(job.kport),
         sqlText(job.ticketMark), sqlText(job.options), sqlText(job.state), sqlText(job.serverId)});
    if (!r.ok()) return failWith(r, error);
    if (!returning) return db.newIdentity(&job.id, error);
    const bool read = r.next();
    if (!r.ok()) return failWith(r, error);
    if (!read || r.isNull(0)) {
        if (error) *error = OpError{ErrNo::Database, u"The new row's identity could not be read."_s};
        return false;
    }
    job.id = r.value(0).toLongLong();
    r.close();
    return true;
}

bool readPrintJob(DbConnection& db, qint64 id, PrintJob* job, OpError* error, bool withDocument) {
    DbResult r = db.executeBound(u"SELECT "_s + kColumns + (withDocument ? u", Document"_s : QString()) +
                                     u" FROM PRINTJOB WHERE JobID = ?"_s,
                                 {sqlNumber(id)});
    if (!r.ok()) return failWith(r, error);
    if (!r.next()) {
        if (error) *error = OpError{};
        return false;
    }
    *job = jobOfRow(r, withDocument);
    r.close();
    return true;
}

bool listPrintJobs(DbConnection& db, const QString& serverId, bool all, bool withDocument,
                   QList<PrintJob>* jobs, OpError* error) {
    QString sql = u"SELECT "_s + kColumns + (withDocument ? u", Document"_s : QString()) +
                  u" FROM PRINTJOB WHERE ServerId = ?"_s;
    SqlArgs args{sqlText(serverId)};
    if (!all) {
        sql += u" AND JobState IN (?,?)"_s;
        args.append({sqlText(PrintJobState::Queued), sqlText(PrintJobState::Printing)});
    }
    sql += u" ORDER BY JobID"_s;
    DbResult r = db.executeBound(sql, args);
    if (!r.ok()) return failWith(r, error);
    jobs->clear();
    while (r.next())
        jobs->append(jobOfRow(r, withDocument));
    r.close();
    return true;
}

bool listNextPrintJobs(DbConnection& db, const QString& serverId, QList<PrintJob>* jobs, OpError* error) {
    // Only the head of each printer's queue, found by seeks on the index
    // (ServerId, JobState, Printer): one printer after the other, each with
    // its lowest JobID. Behind a printer that is down, or while orders come
    // faster than the printers take them, a queue grows to thousands of jobs,
    // and a pass that read all of them would slow down as it grew: at the
    // lunch peak the spooler fell ever further behind.
    const QString head = u"SELECT p.Printer, (SELECT MIN(JobID) FROM PRINTJOB WHERE ServerId = ? AND "
                         u"JobState = ? AND Printer = p.Printer) FROM (SELECT MIN(Printer) AS Printer FROM "
                         u"PRINTJOB WHERE ServerId = ? AND JobState = ?"_s;
    // Printer names are one printer whatever their letter case.
    QHash<QString, qint64> first;
    for (const QString& state : {PrintJobState::Queued, PrintJobState::Printing}) {
        QSet<QString> seen; // the engine's collation orders the names; each comes once
        std::optional<QString> after;
        for (;;) {
            SqlArgs args{sqlText(serverId), sqlText(state), sqlText(serverId), sqlText(state)};
            if (after) args.append(sqlText(*after));
            DbResult r = db.executeBound(head + (after ? u" AND Printer > ?) p"_s : u") p"_s), args);
            if (!r.ok()) return failWith(r, error);
            const bool read = r.next();
            if (!r.ok()) return failWith(r, error);
            if (!read || r.isNull(0)) break;
            const QString name = r.text(0);
            const qint64 id = r.value(1).toLongLong();
            r.close();
            if (seen.contains(name)) break;
            seen.insert(name);
            after = name;
            const QString key = name.toUpper();
            auto it = first.find(key);
            if (it == first.end())
                first.insert(key, id);
            else
                *it = std::min(*it, id);
        }
    }
    jobs->clear();
    if (first.isEmpty()) return true;
    // One statement text per number of printers.
    QStringList marks;
    SqlArgs ids;
    for (qint64 id : std::as_const(first)) {
        marks << u"?"_s;
        ids << sqlNumber(id);
    }
    DbResult rows = db.executeBound(u"SELECT "_s + kColumns + u" FROM PRINTJOB WHERE JobID IN ("_s +
                                        marks.join(u',') + u") ORDER BY JobID"_s,
                                    ids);
    if (!rows.ok()) return failWith(rows, error);
    while (rows.next())
        jobs->append(jobOfRow(rows, false));
    if (!rows.ok()) return failWith(rows, error);
    rows.close();
    return true;
}

bool moveQueuedPrintJobs(DbConnection& db, const QString& serverId, const QString& from, const QString& to,
                         int* moved, OpError* error) {
    DbResult r = db.executeBound(
        u"UPDATE PRINTJOB SET OrigPrinter = CASE WHEN OrigPrinter IS NULL OR OrigPrinter = '' "
        u"THEN Printer ELSE OrigPrinter END, Printer = ? WHERE ServerId = ? AND JobState = ? "
        u"AND UPPER(Printer) = ?"_s,
        {sqlText(to), sqlText(serverId), sqlText(PrintJobState::Queued), sqlText(from.toUpper())});
    if (!r.ok()) return failWith(r, error);
    if (moved) *moved = r.affectedRows();
    return true;
}

bool updatePrintJob(DbConnection& db, const PrintJob& job, const QString& expectedState, bool* changed,
                    OpError* error) {
    QString sql =
        u"UPDATE PRINTJOB SET Printer = ?, JobState = ?, Attempts = ?, LastError = ?, QueuedTime = ?, "
        u"DeliveredTime = ?, MayBePrinted = ? WHERE JobID = ?"_s;
    SqlArgs args{sqlText(job.printer),
                 sqlText(job.state),
                 sqlNumber(job.attempts),
                 sqlText(job.lastError.left(255)),
                 sqlDate(job.queued),
                 sqlDate(job.delivered),
                 sqlNumber(job.mayBePrinted ? 1 : 0),
                 sqlNumber(job.id)};
    if (!expectedState.isEmpty()) {
        sql += u" AND JobState = ?"_s;
        args.append(sqlText(expectedState));
    }
    DbResult r = db.executeBound(sql, args);
    if (!r.ok()) return failWith(r, error);
    if (changed) *changed = r.affectedRows() > 0;
    return true;
}

} // namespace tcpsrv
