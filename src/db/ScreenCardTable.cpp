/*
 * Reads and updates the kitchen-screen cards held as PRINTJOB rows joined to SCREENCARD, passing
 * every value as a bound argument. The readers share kSelect and readCards, which turn each joined
 * row into a ScreenCardRow. The state updaters put the job's expected state in the WHERE clause
 * and report how many rows changed. Printer lists are matched against UPPER(Printer). An empty
 * printer or job list returns success without touching the database.
 */
#include "db/ScreenCardTable.h"

#include "db/DbConnection.h"
#include "db/PrintJobTable.h"
#include "db/SchemaScripts.h"
#include "db/SqlArgs.h"

#include <algorithm>

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

// These column names are the ones readCards looks up by name.
const QString kSelect = u"SELECT p.JobID, p.CreatedTime, p.Printer, p.OrderPID, p.JobState, p.DeliveredTime, "
                        u"c.Card, c.Struck FROM PRINTJOB p INNER JOIN SCREENCARD c ON c.JobID = p.JobID"_s;

// Always returns false, so callers write "return failWith(...)" or "r.ok() || failWith(...)".
bool failWith(const DbResult& r, OpError* error) {
    if (error) *error = r.error();
    return false;
}

// "?" for each value, whose text arguments are appended to args.
QString markList(const QStringList& values, SqlArgs* args) {
    QStringList marks;
    for (const QString& v : values) {
        marks << u"?"_s;
        // Each call appends to args, so calls must come in the order their "?" lists appear in the
        // statement.
        args->append(sqlText(v));
    }
    return marks.join(u',');
}

QDateTime dateOrNull(const DbResult& row, const QString& name) {
    const QVariant v = row.value(name);
    // A NULL column, such as DeliveredTime before a bump, becomes an invalid QDateTime rather than
    // a converted value.
    return v.isNull() ? QDateTime() : v.toDateTime();
}

// The first rows of a SELECT (given without its SELECT): SQL Server has
// TOP, the others LIMIT.
QString firstRows(DbConnection& db, int rows, const QString& select) {
    // A negative limit becomes 0, so "TOP 0" or "LIMIT 0" chooses no row.
    const QString n = QString::number(std::max(rows, 0));
    // Only the kind key SQLOLED gets TOP; every other kind gets LIMIT.
    if (db.kindKey() == u"SQLOLED"_s) return u"SELECT TOP "_s + n + u' ' + select;
    return u"SELECT "_s + select + u" LIMIT "_s + n;
}

bool readCards(DbConnection& db, const QString& sql, const SqlArgs& args, QList<ScreenCardRow>* cards,
               OpError* error) {
    DbResult r = db.executeBound(sql, args);
    if (!r.ok()) return failWith(r, error);
    // Cleared only once the statement ran, so a failed execute leaves the caller's list as it was.
    cards->clear();
    while (r.next()) {
        ScreenCardRow c;
        c.jobId = r.value(u"JobID"_s).toLongLong();
        c.created = dateOrNull(r, u"CreatedTime"_s);
        c.printer = r.text(u"Printer"_s);
        c.orderPID = r.text(u"OrderPID"_s);
        c.state = r.text(u"JobState"_s);
        c.bumped = dateOrNull(r, u"DeliveredTime"_s);
        c.card = r.text(u"Card"_s);
        c.struck = r.text(u"Struck"_s);
        cards->append(c);
    }
    // Checked again after the loop, so a failure while the rows were read is reported rather than
    // taken as the end of the rows.
    if (!r.ok()) return failWith(r, error);
    r.close();
    return true;
}

} // namespace

bool ensureScreenCardTable(DbConnection& db, OpError* error) {
    return ensureShopTable(db, u"SCREENCARD"_s, error);
}

bool insertScreenCard(DbConnection& db, qint64 jobId, const QString& station, const QString& card,
                      OpError* error) {
    DbResult r = db.executeBound(u"INSERT INTO SCREENCARD (JobID, Station, Card, Struck) VALUES (?,?,?,'')"_s,
                                 {sqlNumber(jobId), sqlText(station), sqlText(card)});
    // Struck starts as an empty string: no line struck yet.
    return r.ok() || failWith(r, error);
}

bool listScreenCards(DbConnection& db, const QString& serverId, const QStringList& printers,
                     const QStringList& states, QList<ScreenCardRow>* cards, OpError* error) {
    cards->clear();
    // With no printer or no state no card can match, so the result is success with an empty list.
    if (printers.isEmpty() || states.isEmpty()) return true;
    // The arguments follow the placeholders: server id first, then the states, then the printers.
    SqlArgs args{sqlText(serverId)};
    const QString stateMarks = markList(states, &args);
    const QString printerMarks = markList(printers, &args);
    return readCards(db,
                     kSelect + u" WHERE p.ServerId = ? AND p.JobState IN ("_s + stateMarks +
                         u") AND UPPER(p.Printer) IN ("_s + printerMarks + u") ORDER BY p.JobID"_s,
                     args, cards, error);
}

bool oldestOpenScreenCards(DbConnection& db, const QString& serverId, const QStringList& printers, int limit,
                           QList<ScreenCardRow>* cards, int* waiting, OpError* error) {
    cards->clear();
    *waiting = 0;
    if (printers.isEmpty()) return true;
    // The open jobs with a card, from the job table's index and the cards'
    // keys alone; the cards themselves are read only for those chosen.
    SqlArgs args{sqlText(serverId), sqlText(PrintJobState::Queued), sqlText(PrintJobState::Shown)};
    // The open set is written once and used twice, as the limited subquery and as the count. Both
    // take the same args, since the outer select adds no placeholder.
    const QString open = u"FROM PRINTJOB o INNER JOIN SCREENCARD k ON k.JobID = o.JobID WHERE o.ServerId = ?"
                         u" AND o.JobState IN (?,?) AND UPPER(o.Printer) IN ("_s +
                         markList(printers, &args) + u')';
    // With 12 open cards and a limit of 5, the subquery picks the 5 lowest JobIDs and the outer
    // select reads their cards.
    if (!readCards(db,
                   kSelect + u" WHERE p.JobID IN ("_s +
                       firstRows(db, limit, u"o.JobID "_s + open + u" ORDER BY o.JobID"_s) +
                       u") ORDER BY p.JobID"_s,
                   args, cards, error))
        return false;
    // The count includes the cards already read, so waiting is 12 - 5 = 7. It is clamped at 0 when
    // the count comes out below the number of cards read.
    DbResult r = db.executeBound(u"SELECT COUNT(*) "_s + open, args);
    if (!r.ok()) return failWith(r, error);
    // An empty result counts as 0.
    const qint64 all = r.next() ? r.value(0).toLongLong() : 0;
    if (!r.ok()) return failWith(r, error);
    r.close();
    *waiting = static_cast<int>(std::max<qint64>(0, all - cards->size()));
    return true;
}

bool openCardsOfOrder(DbConnection& db, const QString& serverId, const QString& printer,
                      const QString& orderPID, QList<ScreenCardRow>* cards, OpError* error) {
    // Unlike the list readers, it upper-cases the printer itself; it takes both open states.
    return readCards(db,
                     kSelect + u" WHERE p.ServerId = ? AND p.JobState IN (?,?) AND UPPER(p.Printer) = ?"
                               u" AND p.OrderPID = ? ORDER BY p.JobID"_s,
                     {sqlText(serverId), sqlText(PrintJobState::Queued), sqlText(PrintJobState::Shown),
                      sqlText(printer.toUpper()), sqlText(orderPID)},
                     cards, error);
}

// Overwrites the whole struck list. A job that does not exist updates nothing and still returns
// true.
bool setStruckLines(DbConnection& db, qint64 jobId, const QString& struck, OpError* error) {
    DbResult r = db.executeBound(u"UPDATE SCREENCARD SET Struck = ? WHERE JobID = ?"_s,
                                 {sqlText(struck), sqlNumber(jobId)});
    return r.ok() || failWith(r, error);
}

bool setScreenJobState(DbConnection& db, qint64 jobId, const QString& from, const QString& to,
                       const QDateTime& bumped, bool* changed, OpError* error) {
    // "JobState = from" makes the move conditional: a job already in another state stays as it is.
    // DeliveredTime is overwritten with bumped on every move.
    DbResult r = db.executeBound(
        u"UPDATE PRINTJOB SET JobState = ?, DeliveredTime = ? WHERE JobID = ? AND JobState = ?"_s,
        {sqlText(to), sqlDate(bumped), sqlNumber(jobId), sqlText(from)});
    if (!r.ok()) return failWith(r, error);
    // changed may be null.
    if (changed) *changed = r.affectedRows() > 0;
    return true;
}

bool bumpShownScreenJob(DbConnection& db, const QString& serverId, const QStringList& printers, qint64 jobId,
                        const QDateTime& when, bool* bumped, OpError* error) {
    *bumped = false;
    if (printers.isEmpty()) return true;
    // Argument order: Done, the time, the job id, Shown, the server id, then the printers that
    // markList appends.
    SqlArgs args{sqlText(PrintJobState::Done), sqlDate(when), sqlNumber(jobId), sqlText(PrintJobState::Shown),
                 sqlText(serverId)};
    DbResult r = db.executeBound(u"UPDATE PRINTJOB SET JobState = ?, DeliveredTime = ? WHERE JobID = ? AND "
                                 u"JobState = ? AND ServerId = ? AND UPPER(Printer) IN ("_s +
                                     markList(printers, &args) + u')',
                                 args);
    if (!r.ok()) return failWith(r, error);
    *bumped = r.affectedRows() > 0;
    return true;
}

bool markScreenJobsShown(DbConnection& db, const QList<qint64>& jobIds, int* marked, OpError* error) {
    // marked may be null; it starts at 0, so an empty list reports no change.
    if (marked) *marked = 0;
    if (jobIds.isEmpty()) return true;
    QStringList marks;
    SqlArgs args{sqlText(PrintJobState::Shown), sqlText(PrintJobState::Queued)};
    for (qint64 id : jobIds) {
        marks << u"?"_s;
        args << sqlNumber(id);
    }
    // Only jobs still Queued change, so an id already shown or done is not counted in marked.
    DbResult r = db.executeBound(u"UPDATE PRINTJOB SET JobState = ? WHERE JobState = ? AND JobID IN ("_s +
                                     marks.join(u',') + u')',
                                 args);
    if (!r.ok()) return failWith(r, error);
    if (marked) *marked = r.affectedRows();
    return true;
}

bool lastBumpedScreenJob(DbConnection& db, const QString& serverId, const QStringList& printers,
                         qint64* jobId, OpError* error) {
    *jobId = 0;
    if (printers.isEmpty()) return true;
    SqlArgs args{sqlText(serverId), sqlText(PrintJobState::Done)};
    // Newest DeliveredTime first, with ties broken by the higher JobID; only the first row is
    // read.
    DbResult r =
        db.executeBound(u"SELECT p.JobID FROM PRINTJOB p INNER JOIN SCREENCARD c ON c.JobID = p.JobID"
                        u" WHERE p.ServerId = ? AND p.JobState = ? AND UPPER(p.Printer) IN ("_s +
                            markList(printers, &args) + u") ORDER BY p.DeliveredTime DESC, p.JobID DESC"_s,
                        args);
    if (!r.ok()) return failWith(r, error);
    // With no done card, jobId stays 0.
    if (r.next()) *jobId = r.value(0).toLongLong();
    r.close();
    return true;
}

} // namespace tcpsrv
