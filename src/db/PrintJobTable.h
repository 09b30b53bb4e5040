#pragma once

#include "base/ErrorRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace tcpsrv {

class DbConnection;

// One row of PRINTJOB: a composed print job on its way to a printer. The job
// is written before the printing entry point reports success and stays until
// it is done, failed or cancelled, so a crash or power cut loses nothing.
struct PrintJob {
    qint64 id = 0;
    QDateTime created;
    QDateTime queued; // when it last entered the queue (made, retried, redirected)
    QString printer;  // the port name ("LPT1", "COM2") or page printer
    QString kind;     // what the document is (kitchen ticket, order slip, ...)
    QString document; // the composed document in its stored text form
    QString orderPID; // the order and submission, where there is one
    QString orderTime;
    QString kport;      // kitchen port ("PK", "PB") of a kitchen ticket
    QString ticketMark; // the KPMark this job wrote on its items; empty when none
    QString options;    // what the entry point was asked for, to compose the job again
    QString state;      // one of the kState... values
    int attempts = 0;
    QString lastError;
    QDateTime delivered;
    QString serverId; // the server whose spooler delivers it
    // The printer the job was made for, once the spooler moved it to a
    // backup printer (printer then says where it went); empty otherwise.
    QString origPrinter;
    // Bytes of the job may have reached a printer: set, and on the disk,
    // before an attempt sends any, so a job printed again after a crash, a
    // write that broke off or the operator's retry says so on top.
    bool mayBePrinted = false;
};

namespace PrintJobState {
inline const QString Queued = QStringLiteral("queued");
inline const QString Printing = QStringLiteral("printing");
inline const QString Shown = QStringLiteral("shown"); // a kitchen screen shows it; done once bumped
inline const QString Done = QStringLiteral("done");
inline const QString Failed = QStringLiteral("failed");
inline const QString Cancelled = QStringLiteral("cancelled");
} // namespace PrintJobState

// This server's name in the job table: INI [PARAM] "ServerId", else the
// machine name and the home folder. A port name means a device of one
// machine, so each server delivers only its own jobs.
QString printServerId(const QString& iniFile, const QString& machine, const QString& folder);

// Creates PRINTJOB when the database has none yet (shop databases made
// before it existed), from the table's statements in the schema script;
// a table made before jobs could move to a backup printer gets the column
// that remembers where they were made for, one made before a job knew
// whether it may be on paper the column for that (its printing jobs may be).
bool ensurePrintJobTable(DbConnection& db, OpError* error);

// Inserts the job (state queued, created and queued now, not on paper) and sets its id.
bool insertPrintJob(DbConnection& db, PrintJob& job, OpError* error);

// One job by id; false with an error when it cannot be read, and with an
// empty error when there is no such job.
bool readPrintJob(DbConnection& db, qint64 id, PrintJob* job, OpError* error, bool withDocument = true);

// The jobs of a server in id order: those still to deliver (queued and
// printing), or with all set every job. With document false the document
// text is left out (listings).
bool listPrintJobs(DbConnection& db, const QString& serverId, bool all, bool withDocument,
                   QList<PrintJob>* jobs, OpError* error);

// The first job still to deliver of every printer (printer names compared
// without case), in id order, without documents.
bool listNextPrintJobs(DbConnection& db, const QString& serverId, QList<PrintJob>* jobs, OpError* error);

// The queued jobs of a printer (any letter case) go to another printer,
// in their order; each remembers the printer it was made for (a job moved
// on again keeps its first one). *moved tells how many went.
bool moveQueuedPrintJobs(DbConnection& db, const QString& serverId, const QString& from, const QString& to,
                         int* moved, OpError* error);

// Writes the changeable fields (printer, state, attempts, last error,
// queued and delivered times, whether it may be on paper; not the printer it
// was made for). With expectedState given, only a job still in that state is
// changed; *changed tells whether a row was.
bool updatePrintJob(DbConnection& db, const PrintJob& job, const QString& expectedState, bool* changed,
                    OpError* error);

} // namespace tcpsrv
