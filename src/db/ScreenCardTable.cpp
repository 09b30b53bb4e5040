#include "db/ScreenCardTable.h"

#include "db/DbConnection.h"
#include "db/PrintJobTable.h"
#include "db/SchemaScripts.h"
#include "db/SqlLiterals.h"

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

const QString kSelect = u"SELECT p.JobID, p.CreatedTime, p.Printer, p.OrderPID, p.JobState, p.DeliveredTime, "
                        u"c.Card, c.Struck FROM PRINTJOB p INNER JOIN SCREENCARD c ON c.JobID = p.JobID"_s;

bool failWith(const DbResult& r, OpError* error) {
    if (error) *error = r.error();
    return false;
}

QString quotedList(const QStringList& values) {
    QStringList quoted;
    for (const QString& v : values)
        quoted << QuotStr(v);
    return quoted.join(u',');
}

QDateTime dateOrNull(const DbResult& row, const QString& name) {
    const QVariant v = row.value(name);
    return v.isNull() ? QDateTime() : v.toDateTime();
}

bool readCards(DbConnection& db, const QString& sql, QList<ScreenCardRow>* cards, OpError* error) {
    DbResult r = db.execute(sql);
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
    DbResult r =
        db.execute(u"INSERT INTO SCREENCARD (JobID, Station, Card, Struck) VALUES ("_s +
                   QString::number(jobId) + u',' + QuotStr(station) + u',' + QuotStr(card) + u",'')"_s);
    return r.ok() || failWith(r, error);
}

bool listScreenCards(DbConnection& db, const QString& serverId, const QStringList& printers,
                     const QStringList& states, QList<ScreenCardRow>* cards, OpError* error) {
    cards->clear();
    if (printers.isEmpty() || states.isEmpty()) return true;
    return readCards(db,
                     kSelect + u" WHERE p.ServerId = "_s + QuotStr(serverId) + u" AND p.JobState IN ("_s +
                         quotedList(states) + u") AND UPPER(p.Printer) IN ("_s + quotedList(printers) +
                         u") ORDER BY p.JobID"_s,
                     cards, error);
}

bool openCardsOfOrder(DbConnection& db, const QString& serverId, const QString& printer,
                      const QString& orderPID, QList<ScreenCardRow>* cards, OpError* error) {
    return readCards(db,
                     kSelect + u" WHERE p.ServerId = "_s + QuotStr(serverId) + u" AND p.JobState IN ("_s +
                         quotedList({PrintJobState::Queued, PrintJobState::Shown}) +
                         u") AND UPPER(p.Printer) = "_s + QuotStr(printer.toUpper()) +
                         u" AND p.OrderPID = "_s + QuotStr(orderPID) + u" ORDER BY p.JobID"_s,
                     cards, error);
}

bool setStruckLines(DbConnection& db, qint64 jobId, const QString& struck, OpError* error) {
    DbResult r = db.execute(u"UPDATE SCREENCARD SET Struck = "_s + QuotStr(struck) + u" WHERE JobID = "_s +
                            QString::number(jobId));
    return r.ok() || failWith(r, error);
}

bool setScreenJobState(DbConnection& db, qint64 jobId, const QString& from, const QString& to,
                       const QDateTime& bumped, bool* changed, OpError* error) {
    DbResult r = db.execute(u"UPDATE PRINTJOB SET JobState = "_s + QuotStr(to) + u", DeliveredTime = "_s +
                            QuotDate(bumped, db.dialect().DateQuote) + u" WHERE JobID = "_s +
                            QString::number(jobId) + u" AND JobState = "_s + QuotStr(from));
    if (!r.ok()) return failWith(r, error);
    if (changed) *changed = r.affectedRows() > 0;
    return true;
}

bool markScreenJobsShown(DbConnection& db, const QList<qint64>& jobIds, int* marked, OpError* error) {
    if (marked) *marked = 0;
    if (jobIds.isEmpty()) return true;
    QStringList ids;
    for (qint64 id : jobIds)
        ids << QString::number(id);
    DbResult r = db.execute(u"UPDATE PRINTJOB SET JobState = "_s + QuotStr(PrintJobState::Shown) +
                            u" WHERE JobState = "_s + QuotStr(PrintJobState::Queued) + u" AND JobID IN ("_s +
                            ids.join(u',') + u')');
    if (!r.ok()) return failWith(r, error);
    if (marked) *marked = r.affectedRows();
    return true;
}

bool lastBumpedScreenJob(DbConnection& db, const QString& serverId, const QStringList& printers,
                         qint64* jobId, OpError* error) {
    *jobId = 0;
    if (printers.isEmpty()) return true;
    DbResult r = db.execute(u"SELECT p.JobID FROM PRINTJOB p INNER JOIN SCREENCARD c ON c.JobID = p.JobID"
                            u" WHERE p.ServerId = "_s +
                            QuotStr(serverId) + u" AND p.JobState = "_s + QuotStr(PrintJobState::Done) +
                            u" AND UPPER(p.Printer) IN ("_s + quotedList(printers) +
                            u") ORDER BY p.DeliveredTime DESC, p.JobID DESC"_s);
    if (!r.ok()) return failWith(r, error);
    if (r.next()) *jobId = r.value(0).toLongLong();
    r.close();
    return true;
}

} // namespace tcpsrv
