#include "db/ScreenCardTable.h"

#include "db/DbConnection.h"
#include "db/PrintJobTable.h"
#include "db/SchemaScripts.h"
#include "db/SqlArgs.h"

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

const QString kSelect = u"SELECT p.JobID, p.CreatedTime, p.Printer, p.OrderPID, p.JobState, p.DeliveredTime, "
                        u"c.Card, c.Struck FROM PRINTJOB p INNER JOIN SCREENCARD c ON c.JobID = p.JobID"_s;

bool failWith(const DbResult& r, OpError* error) {
    if (error) *error = r.error();
    return false;
}

// "?" for each value, whose text arguments are appended to args.
QString markList(const QStringList& values, SqlArgs* args) {
    QStringList marks;
    for (const QString& v : values) {
        marks << u"?"_s;
        args->append(sqlText(v));
    }
    return marks.join(u',');
}

QDateTime dateOrNull(const DbResult& row, const QString& name) {
    const QVariant v = row.value(name);
    return v.isNull() ? QDateTime() : v.toDateTime();
}

bool readCards(DbConnection& db, const QString& sql, const SqlArgs& args, QList<ScreenCardRow>* cards,
               OpError* error) {
    DbResult r = db.executeBound(sql, args);
    if (!r.ok()) return failWith(r, error);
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
    return r.ok() || failWith(r, error);
}

bool listScreenCards(DbConnection& db, const QString& serverId, const QStringList& printers,
                     const QStringList& states, QList<ScreenCardRow>* cards, OpError* error) {
    cards->clear();
    if (printers.isEmpty() || states.isEmpty()) return true;
    SqlArgs args{sqlText(serverId)};
    const QString stateMarks = markList(states, &args);
    const QString printerMarks = markList(printers, &args);
    return readCards(db,
                     kSelect + u" WHERE p.ServerId = ? AND p.JobState IN ("_s + stateMarks +
                         u") AND UPPER(p.Printer) IN ("_s + printerMarks + u") ORDER BY p.JobID"_s,
                     args, cards, error);
}

bool openCardsOfOrder(DbConnection& db, const QString& serverId, const QString& printer,
                      const QString& orderPID, QList<ScreenCardRow>* cards, OpError* error) {
    return readCards(db,
                     kSelect + u" WHERE p.ServerId = ? AND p.JobState IN (?,?) AND UPPER(p.Printer) = ?"
                               u" AND p.OrderPID = ? ORDER BY p.JobID"_s,
                     {sqlText(serverId), sqlText(PrintJobState::Queued), sqlText(PrintJobState::Shown),
                      sqlText(printer.toUpper()), sqlText(orderPID)},
                     cards, error);
}

bool setStruckLines(DbConnection& db, qint64 jobId, const QString& struck, OpError* error) {
    DbResult r = db.executeBound(u"UPDATE SCREENCARD SET Struck = ? WHERE JobID = ?"_s,
                                 {sqlText(struck), sqlNumber(jobId)});
    return r.ok() || failWith(r, error);
}

bool setScreenJobState(DbConnection& db, qint64 jobId, const QString& from, const QString& to,
                       const QDateTime& bumped, bool* changed, OpError* error) {
    DbResult r = db.executeBound(
        u"UPDATE PRINTJOB SET JobState = ?, DeliveredTime = ? WHERE JobID = ? AND JobState = ?"_s,
        {sqlText(to), sqlDate(bumped), sqlNumber(jobId), sqlText(from)});
    if (!r.ok()) return failWith(r, error);
    if (changed) *changed = r.affectedRows() > 0;
    return true;
}

bool markScreenJobsShown(DbConnection& db, const QList<qint64>& jobIds, int* marked, OpError* error) {
    if (marked) *marked = 0;
    if (jobIds.isEmpty()) return true;
    QStringList marks;
    SqlArgs args{sqlText(PrintJobState::Shown), sqlText(PrintJobState::Queued)};
    for (qint64 id : jobIds) {
        marks << u"?"_s;
        args << sqlNumber(id);
    }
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
    DbResult r =
        db.executeBound(u"SELECT p.JobID FROM PRINTJOB p INNER JOIN SCREENCARD c ON c.JobID = p.JobID"
                        u" WHERE p.ServerId = ? AND p.JobState = ? AND UPPER(p.Printer) IN ("_s +
                            markList(printers, &args) + u") ORDER BY p.DeliveredTime DESC, p.JobID DESC"_s,
                        args);
    if (!r.ok()) return failWith(r, error);
    if (r.next()) *jobId = r.value(0).toLongLong();
    r.close();
    return true;
}

} // namespace tcpsrv
