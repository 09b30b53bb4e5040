#include "db/PrintJobTable.h"

#include "base/Ini.h"
#include "db/DbConnection.h"
#include "db/SchemaScripts.h"
#include "db/SqlLiterals.h"

#include <QDir>
#include <QHash>
#include <QStringList>

#include <algorithm>

namespace tcpsrv {

namespace {

const QString kColumns = QStringLiteral(
    "JobID, CreatedTime, QueuedTime, Printer, Kind, OrderPID, OrderTime, KPort, TicketMark, Options, "
    "JobState, Attempts, LastError, DeliveredTime, ServerId");

QDateTime dateOrNull(const DbResult& row, const QString& name) {
    const QVariant v = row.value(name);
    return v.isNull() ? QDateTime() : v.toDateTime();
}

PrintJob jobOfRow(const DbResult& row, bool withDocument) {
    PrintJob job;
    job.id = row.value(QStringLiteral("JobID")).toLongLong();
    job.created = dateOrNull(row, QStringLiteral("CreatedTime"));
    job.queued = dateOrNull(row, QStringLiteral("QueuedTime"));
    job.printer = row.text(QStringLiteral("Printer"));
    job.kind = row.text(QStringLiteral("Kind"));
    if (withDocument) job.document = row.text(QStringLiteral("Document"));
    job.orderPID = row.text(QStringLiteral("OrderPID"));
    job.orderTime = row.text(QStringLiteral("OrderTime"));
    job.kport = row.text(QStringLiteral("KPort"));
    job.ticketMark = row.text(QStringLiteral("TicketMark"));
    job.options = row.text(QStringLiteral("Options"));
    job.state = row.text(QStringLiteral("JobState"));
    job.attempts = row.value(QStringLiteral("Attempts")).toInt();
    job.lastError = row.text(QStringLiteral("LastError"));
    job.delivered = dateOrNull(row, QStringLiteral("DeliveredTime"));
    job.serverId = row.text(QStringLiteral("ServerId"));
    return job;
}

bool failWith(const DbResult& r, OpError* error) {
    if (error) *error = r.error();
    return false;
}

} // namespace

QString printServerId(const QString& iniFile, const QString& machine, const QString& folder) {
    const QString configured = ReadIni(iniFile, QStringLiteral("PARAM"), QStringLiteral("ServerId"));
    if (!configured.isEmpty()) return configured;
    return machine + QLatin1Char(':') + QDir::cleanPath(folder);
}

namespace {
bool printJobTableExists(DbConnection& db) {
    DbResult probe = db.execute(QStringLiteral("SELECT COUNT(*) FROM PRINTJOB WHERE 1 = 0"));
    if (!probe.ok()) return false;
    probe.close();
    return true;
}
} // namespace

bool ensurePrintJobTable(DbConnection& db, OpError* error) {
    if (printJobTableExists(db)) return true;
    // The table's statements are the ones of the shop schema, so a new
    // database and an old one brought up to date get the same table.
    for (const QString& statement : splitSqlScript(shopSchemaScript(db.kindKey()))) {
        if (!statement.contains(QLatin1String("PRINTJOB"), Qt::CaseInsensitive)) continue;
        DbResult r = db.execute(statement);
        // Another server on the same shop database may have made it meanwhile.
        if (!r.ok()) return printJobTableExists(db) || failWith(r, error);
    }
    return true;
}

bool insertPrintJob(DbConnection& db, PrintJob& job, OpError* error) {
    const QString q = db.dialect().DateQuote;
    job.created = QDateTime::currentDateTime(); // the machine's clock: these times pace the spooler
    job.queued = job.created;
    job.state = PrintJobState::Queued;
    job.attempts = 0;
    DbResult r = db.execute(
        QStringLiteral(
            "INSERT INTO PRINTJOB (CreatedTime, QueuedTime, Printer, Kind, Document, OrderPID, "
            "OrderTime, KPort, TicketMark, Options, JobState, Attempts, LastError, ServerId) VALUES (") +
        QuotDate(job.created, q) + u',' + QuotDate(job.queued, q) + u',' + QuotStr(job.printer) + u',' +
        QuotStr(job.kind) + u',' + QuotStr(job.document) + u',' + QuotStr(job.orderPID) + u',' +
        QuotStr(job.orderTime) + u',' + QuotStr(job.kport) + u',' + QuotStr(job.ticketMark) + u',' +
        QuotStr(job.options) + u',' + QuotStr(job.state) + QStringLiteral(",0,''") + u',' +
        QuotStr(job.serverId) + u')');
    if (!r.ok()) return failWith(r, error);
    return db.newIdentity(&job.id, error);
}

bool readPrintJob(DbConnection& db, qint64 id, PrintJob* job, OpError* error, bool withDocument) {
    DbResult r = db.execute(QStringLiteral("SELECT ") + kColumns +
                            (withDocument ? QStringLiteral(", Document") : QString()) +
                            QStringLiteral(" FROM PRINTJOB WHERE JobID = ") + QString::number(id));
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
    QString sql = QStringLiteral("SELECT ") + kColumns +
                  (withDocument ? QStringLiteral(", Document") : QString()) +
                  QStringLiteral(" FROM PRINTJOB WHERE ServerId = ") + QuotStr(serverId);
    if (!all)
        sql += QStringLiteral(" AND JobState IN (") + QuotStr(PrintJobState::Queued) + u',' +
               QuotStr(PrintJobState::Printing) + u')';
    sql += QStringLiteral(" ORDER BY JobID");
    DbResult r = db.execute(sql);
    if (!r.ok()) return failWith(r, error);
    jobs->clear();
    while (r.next())
        jobs->append(jobOfRow(r, withDocument));
    r.close();
    return true;
}

bool listNextPrintJobs(DbConnection& db, const QString& serverId, QList<PrintJob>* jobs, OpError* error) {
    // Only the head of each printer's queue: behind a printer that is down
    // the queue grows, and every pass would read all of it. Each state's
    // heads come from the index alone, in printer order, without sorting.
    QString heads;
    for (const QString& state : {PrintJobState::Queued, PrintJobState::Printing}) {
        if (!heads.isEmpty()) heads += QStringLiteral(" UNION ALL ");
        heads += QStringLiteral("SELECT Printer, MIN(JobID) FROM PRINTJOB WHERE ServerId = ") +
                 QuotStr(serverId) + QStringLiteral(" AND JobState = ") + QuotStr(state) +
                 QStringLiteral(" GROUP BY Printer");
    }
    DbResult r = db.execute(heads);
    if (!r.ok()) return failWith(r, error);
    // Printer names are one printer whatever their letter case.
    QHash<QString, qint64> first;
    while (r.next()) {
        const QString key = r.text(0).toUpper();
        const qint64 id = r.value(1).toLongLong();
        auto it = first.find(key);
        if (it == first.end())
            first.insert(key, id);
        else
            *it = std::min(*it, id);
    }
    if (!r.ok()) return failWith(r, error);
    r.close();
    jobs->clear();
    if (first.isEmpty()) return true;
    QStringList ids;
    for (qint64 id : std::as_const(first))
        ids << QString::number(id);
    DbResult rows =
        db.execute(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM PRINTJOB WHERE JobID IN (") +
                   ids.join(u',') + QStringLiteral(") ORDER BY JobID"));
    if (!rows.ok()) return failWith(rows, error);
    while (rows.next())
        jobs->append(jobOfRow(rows, false));
    if (!rows.ok()) return failWith(rows, error);
    rows.close();
    return true;
}

bool updatePrintJob(DbConnection& db, const PrintJob& job, const QString& expectedState, bool* changed,
                    OpError* error) {
    const QString q = db.dialect().DateQuote;
    QString sql = QStringLiteral("UPDATE PRINTJOB SET Printer = ") + QuotStr(job.printer) +
                  QStringLiteral(", JobState = ") + QuotStr(job.state) + QStringLiteral(", Attempts = ") +
                  QString::number(job.attempts) + QStringLiteral(", LastError = ") +
                  QuotStr(job.lastError.left(255)) + QStringLiteral(", QueuedTime = ") +
                  QuotDate(job.queued, q) + QStringLiteral(", DeliveredTime = ") +
                  QuotDate(job.delivered, q) + QStringLiteral(" WHERE JobID = ") + QString::number(job.id);
    if (!expectedState.isEmpty()) sql += QStringLiteral(" AND JobState = ") + QuotStr(expectedState);
    DbResult r = db.execute(sql);
    if (!r.ok()) return failWith(r, error);
    if (changed) *changed = r.affectedRows() > 0;
    return true;
}

} // namespace tcpsrv
