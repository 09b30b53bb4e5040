/*
 * Operator commands over the print job table: listing jobs, changing one job (retry, cancel,
 * reprint, redirect), a summary per printer, and a test print. Each command works only on the job
 * rows of this print server, so a running server's spooler sees every change in the database. Each
 * change to an existing job goes through saveJob, which re-reads and re-applies it while the
 * spooler keeps moving the job. The commands open the shop database themselves, except
 * changePrintJob, which takes one that is already open. Exit codes are 0 for done, 1 for failed
 * and 2 for a bad command line; print-test also returns 3 when the job is still queued at the end
 * of its wait.
 */
#include "server/PrintCommands.h"

#include "server/OperatorShop.h"

#include "base/Ini.h"
#include "base/InstanceLock.h"
#include "base/ProcessSettings.h"
#include "db/BusinessDay.h"
#include "db/Parameters.h"
#include "db/PrintJobTable.h"
#include "db/ShopDatabase.h"
#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "printing/escpos/JobDocument.h"
#include "printing/forms/ReceiptPrinter.h"
#include "printing/page/PageDocument.h"
#include "printing/spool/BackupChains.h"
#include "printing/spool/InstalledPrinters.h"
#include "printing/spool/JobDelivery.h"
#include "printing/spool/PrintJobQueue.h"
#include "printing/spool/PrintSpooler.h"
#include "printing/spool/PrintTest.h"
#include "printing/spool/RawPort.h"
#include "printing/spool/TicketMarks.h"
#include "text/DateDisplay.h"

#include <QElapsedTimer>

#include <QMap>
#include <QThread>
#include <functional>

namespace tcpsrv {

namespace {

// The poll sleeps 200 ms between looks and stops at the first look at or after 14000 ms, so the
// answer is given before 15 s have passed.
constexpr int kPrintTestLimitMs = 14000; // the answer comes within 15 s

// An invalid time is shown as "-", so a job that was never delivered still gets a column.
QString timeText(const QDateTime& t) {
    return t.isValid() ? t.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : QStringLiteral("-");
}

// Only a numeric ID whose job belongs to this print server is accepted. A job of another server is
// reported just like a missing one. A read error is reported by its description; any other refusal
// is reported as "no job".
bool readJobArgument(ShopDatabase& shop, const QString& text, PrintJob* job, QTextStream& err) {
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    OpError error;
    if (ok && readPrintJob(shop.main, id, job, &error) && job->serverId == localPrintServerId()) return true;
    if (!error.description.isEmpty())
        err << "cannot read job " << text << ": " << error.description << '\n';
    else
        err << "no job " << text << " of this server (" << localPrintServerId() << ")\n";
    return false;
}

// Writes the operator's change to a job. The spooler may move the job
// between queued and printing at any moment; the change is then made
// again on the job as it is now, a few times at most.
bool saveJob(ShopDatabase& shop, PrintJob& job, const std::function<bool(PrintJob&)>& change,
             QTextStream& err) {
    // Makes up to five attempts. Each attempt applies change to a fresh copy, so a refused change
    // (change returns false) leaves job as it was. updatePrintJob is given job.state, the state
    // the change was based on. When changed comes back false, the job is re-read after 100 ms and
    // the change is applied again to the job as it is now.
    for (int attempt = 0; attempt < 5; ++attempt) {
        PrintJob current = job;
        if (!change(current)) return false;
        OpError error;
        bool changed = false;
        if (!updatePrintJob(shop.main, current, job.state, &changed, &error)) {
            err << "cannot change job " << job.id << ": " << error.description << '\n';
            return false;
        }
        if (changed) {
            job = current;
            return true;
        }
        QThread::msleep(100);
        // A failed re-read ends the attempts, and the job is reported as still changing.
        if (!readPrintJob(shop.main, job.id, &job, &error)) break;
    }
    err << "job " << job.id << " keeps changing; nothing done\n";
    return false;
}

int listJobs(ShopDatabase& shop, bool all, QTextStream& out, QTextStream& err) {
    QList<PrintJob> jobs;
    OpError error;
    // Lists only this server's jobs; all decides whether jobs in every state are listed or only
    // waiting ones.
    if (!listPrintJobs(shop.main, localPrintServerId(), all, false, &jobs, &error)) {
        err << "cannot read the print jobs: " << error.description << '\n';
        return 1;
    }
    if (jobs.isEmpty()) {
        out << (all ? "no print jobs\n" : "no print jobs waiting\n");
        return 0;
    }
    for (const PrintJob& j : jobs) {
        out << j.id << "  " << j.state << "  " << j.printer;
        // The original printer is named only when it differs from the current one, ignoring letter
        // case, which happens after a redirect or a move to a backup.
        if (!j.origPrinter.isEmpty() && j.origPrinter.compare(j.printer, Qt::CaseInsensitive) != 0)
            out << " (backup of " << j.origPrinter << ')';
        out << "  " << j.kind << "  "
            << (j.orderPID.isEmpty() ? QStringLiteral("-") : j.orderPID + u' ' + j.orderTime) << "  made "
            << timeText(j.created) << "  attempts " << j.attempts;
        if (j.delivered.isValid()) out << "  delivered " << timeText(j.delivered);
        if (!j.lastError.isEmpty()) out << "  last error: " << j.lastError;
        // A job marked as possibly printed but not Done gets a warning that paper may already hold
        // it.
        if (j.mayBePrinted && j.state != PrintJobState::Done) out << "  may already be on paper";
        out << '\n';
    }
    return 0;
}

// A job the operator sends out again (retry, redirect): queued anew, with a
// fresh retry time, its ticket marks back on its items.
int requeue(const OperatorHome& home, ShopDatabase& shop, PrintJob job, const QString& printer,
            QTextStream& out, QTextStream& err) {
    const QString from = job.printer;
    QString before;
    const bool saved = saveJob(
        shop, job,
        [&](PrintJob& j) {
            // A delivered job is never sent again here; reprint makes a new job for it instead.
            if (j.state == PrintJobState::Done) {
                err << "job " << j.id << " was delivered; use: jobs reprint " << j.id << '\n';
                return false;
            }
            // before ends up holding the state that the successful attempt started from, because
            // saveJob may have re-read the job between attempts.
            before = j.state;
            j.printer = printer;
            j.state = PrintJobState::Queued;
            // Attempts are reset and the queue time is set to now, so the spooler treats the job
            // as freshly queued.
            j.attempts = 0;
            j.queued = QDateTime::currentDateTime();
            return true;
        },
        err);
    if (!saved) return 1;
    // Failed and Cancelled jobs have had their ticket marks taken off, so the marks are put back.
    // A failure to restore them is logged quietly, and the requeue still counts as done.
    if (before == PrintJobState::Failed || before == PrintJobState::Cancelled)
        if (const Expected<void> restored = restoreTicketMarks(shop.main, job); !restored)
            QuietError(printJobLabel(job.kind), restored.error());
    // Only a change of printer is written to the activity log, as a redirect; a retry on the same
    // printer is not logged there.
    if (from != printer) {
        WriteFGLog(QStringLiteral("PRINT"),
                   QStringLiteral("job %1 redirected from %2 to %3").arg(job.id).arg(from, printer));
        out << "job " << job.id << " redirected from " << from << " to " << printer << " and queued; "
            << spoolerNote(home) << '\n';
    } else {
        out << "job " << job.id << " queued again for " << printer << "; " << spoolerNote(home) << '\n';
    }
    return 0;
}

int cancelJob(ShopDatabase& shop, PrintJob job, QTextStream& out, QTextStream& err) {
    QString before;
    const bool saved = saveJob(
        shop, job,
        [&](PrintJob& j) {
            // Done and Cancelled jobs are refused with 1. A job in any other state is set to
            // Cancelled with the operator's reason.
            if (j.state == PrintJobState::Done || j.state == PrintJobState::Cancelled) {
                err << "job " << j.id << " is " << j.state << "; nothing to cancel\n";
                return false;
            }
            before = j.state;
            j.state = PrintJobState::Cancelled;
            j.lastError = QStringLiteral("cancelled by the operator");
            return true;
        },
        err);
    if (!saved) return 1;
    // A failed job has had its marks undone already.
    if (before != PrintJobState::Failed) {
        // For a job that was not Failed, the ticket marks are cleared and the cancellation is
        // written both to the error log and to the activity log.
        if (const Expected<void> cleared = clearFailedTicketMarks(shop.main, job); !cleared)
            QuietError(printJobLabel(job.kind), cleared.error());
        QuietError(
            printJobLabel(job.kind),
            OpError{ErrNo::FileAccess,
                    QStringLiteral("job %1 on %2 cancelled by the operator").arg(job.id).arg(job.printer)});
        WriteFGLog(QStringLiteral("PRINT"), printJobFailureText(job));
    }
    out << "job " << job.id << " cancelled";
    if (job.kind == PrintJobKind::KitchenTicket && !job.ticketMark.isEmpty())
        out << "; its items no longer carry ticket " << job.ticketMark;
    // Bytes of it may have left already (it was printing, or an attempt
    // broke off): the kitchen may be cooking from it.
    if (job.mayBePrinted)
        out << "; it " << (before == PrintJobState::Printing ? "was printing on " : "was partly sent to ")
            << job.printer << " and may already be on paper";
    out << '\n';
    return 0;
}

int reprintJob(const OperatorHome& home, ShopDatabase& shop, const PrintJob& job, QTextStream& out,
               QTextStream& err) {
    if (job.kind == PrintJobKind::KitchenTicket) {
        // The kitchen must see it is the same ticket again, not a new order:
        // composed anew from the marked items, it is titled 補印單 with the same number.
        if (job.state != PrintJobState::Done) {
            err << "job " << job.id << " never printed; use: jobs retry " << job.id << '\n';
            return 1;
        }
        const BusinessDay day = businessDayOf(shop.main);
        PrintJobQueue queue(shop.main);
        ReceiptPrinter form(shop.main, day, queue);
        // options holds the two form flags joined by "|". A missing part reads as an empty string.
        const QStringList flags = job.options.split(u'|');
        // The ticket is composed again from the order's items and queued by the form on this
        // queue. Its new job number then comes from lastJobId.
        const PrintOutcome composed = form.TM_LPTKPort(job.orderPID, job.orderTime, job.kport, job.printer,
                                                       flags.value(0), flags.value(1));
        // The command is the boundary of its work: it writes what the form met.
        writeErrorEntries(composed.errors, printJobLabel(job.kind));
        if (!composed) {
            err << "job " << job.id << ": the ticket cannot be composed again (is order " << job.orderPID
                << " still open?); see the error log\n";
            return 1;
        }
        out << "job " << job.id << " reprinted as job " << form.lastJobId() << " (" << form.SlipNoText
            << ") on " << job.printer << "; " << spoolerNote(home) << '\n';
        return 0;
    }
    // Any other kind is copied as it is stored. The copy gets id 0, so the queue takes it as a new
    // job. Its marks, error and delivery time are cleared, so it starts clean.
    PrintJob copy = job;
    copy.id = 0;
    copy.ticketMark.clear(); // the copy owns no marks
    copy.lastError.clear();
    copy.delivered = QDateTime();
    PrintJobQueue queue(shop.main);
    if (const Expected<void> stored = queue.submit(copy); !stored) {
        err << "cannot queue the reprint: " << stored.error().description << '\n';
        return 1;
    }
    out << "job " << job.id << " reprinted as job " << copy.id << " on " << copy.printer << "; "
        << spoolerNote(home) << '\n';
    return 0;
}

bool isPrinterName(const QString& name) {
    // A name counts as a printer only when rawPortTarget gives it a target, that is, a port mapped
    // in INI [PORTS].
    return !rawPortTarget(name).isEmpty();
}

// Each printer with a backup: its chain, and where its jobs go now (what
// the running server's spooler last wrote down).
void showBackupChains(bool serverRuns, QTextStream& out) {
    const BackupChains chains = BackupChains::fromIni(processSettings().IniFile);
    // Nothing is printed when the INI has neither backup chains nor refused entries.
    if (chains.isEmpty() && chains.refusals().isEmpty()) return;
    // Routes are read only while a server runs, since they are what its spooler wrote down.
    // Without a server, each printer is shown as taking its own jobs.
    const QMap<QString, QString> routes =
        serverRuns ? PrintSpooler::readRoutes(PrintSpooler::defaultRoutesFile()) : QMap<QString, QString>();
    out << "backup printers (INI [BACKUP]):\n";
    for (const QString& printer : chains.printersWithBackup()) {
        out << "  " << chains.chainOf(printer).join(QStringLiteral(" -> ")) << ": jobs go to ";
        // Routes are keyed by the upper-case printer name. An empty route means the printer takes
        // its own jobs. A route equal to the printer itself means neither it nor any of its
        // backups takes jobs. Any other route names the backup now in use.
        const QString route = routes.value(printer.toUpper());
        if (route.isEmpty())
            out << printer << '\n';
        else if (route.compare(printer, Qt::CaseInsensitive) == 0)
            out << printer << " (not taking jobs, nor any of its backups)\n";
        else
            out << route << " (" << printer << " not taking jobs)\n";
    }
    for (const QString& refusal : chains.refusals())
        out << "  refused: " << refusal << '\n';
}

int jobsUsage(QTextStream& err) {
    err << "usage: tcpsrv [--home DIR] jobs [--all]\n"
           "       tcpsrv [--home DIR] jobs retry ID | cancel ID | reprint ID | redirect ID PRINTER\n";
    return 2;
}

} // namespace

int runJobsCommand(const OperatorHome& home, const QStringList& arguments, QTextStream& out,
                   QTextStream& err) {
    const QString verb = arguments.value(0);
    // Accepted shapes are: nothing or --all to list; retry, cancel or reprint with an ID; and
    // redirect with an ID and a printer. The printer name is checked before the database is
    // opened, so a bad name returns 2 without a connection.
    const bool listing = arguments.isEmpty() || (arguments.size() == 1 && verb == QLatin1String("--all"));
    const bool oneJob =
        arguments.size() == 2 && (verb == QLatin1String("retry") || verb == QLatin1String("cancel") ||
                                  verb == QLatin1String("reprint"));
    const bool redirect = arguments.size() == 3 && verb == QLatin1String("redirect");
    if (!listing && !oneJob && !redirect) return jobsUsage(err);
    if (redirect && !isPrinterName(arguments[2])) {
        err << "not a printer port: " << arguments[2]
            << " (LPT1..LPT9 or COM1..COM9, mapped in INI [PORTS])\n";
        return 2;
    }
    ShopDatabase shop;
    if (!openShop(shop, err)) return 1;
    if (listing) return listJobs(shop, !arguments.isEmpty(), out, err);
    return changePrintJob(home, shop, arguments, out, err);
}

int changePrintJob(const OperatorHome& home, ShopDatabase& shop, const QStringList& arguments,
                   QTextStream& out, QTextStream& err) {
    // The shape is checked again here because the web console calls this function directly,
    // without runJobsCommand.
    const QString verb = arguments.value(0);
    const bool oneJob =
        arguments.size() == 2 && (verb == QLatin1String("retry") || verb == QLatin1String("cancel") ||
                                  verb == QLatin1String("reprint"));
    const bool redirect = arguments.size() == 3 && verb == QLatin1String("redirect");
    if (!oneJob && !redirect) return jobsUsage(err);
    if (redirect && !isPrinterName(arguments[2])) {
        err << "not a printer port: " << arguments[2]
            << " (LPT1..LPT9 or COM1..COM9, mapped in INI [PORTS])\n";
        return 2;
    }
    PrintJob job;
    if (!readJobArgument(shop, arguments[1], &job, err)) return 1;
    if (verb == QLatin1String("cancel")) return cancelJob(shop, job, out, err);
    if (verb == QLatin1String("reprint")) return reprintJob(home, shop, job, out, err);
    if (verb == QLatin1String("retry")) return requeue(home, shop, job, job.printer, out, err);
    // Redirect upper-cases the printer name it is given, while retry keeps the job's own printer.
    return requeue(home, shop, job, arguments[2].toUpper(), out, err);
}

int runPrintersCommand(const OperatorHome& home, const QStringList& arguments, QTextStream& out,
                       QTextStream& err) {
    if (!arguments.isEmpty()) {
        err << "usage: tcpsrv [--home DIR] printers\n";
        return 2;
    }
    ShopDatabase shop;
    if (!openShop(shop, err)) return 1;
    QList<PrintJob> jobs;
    OpError error;
    if (!listPrintJobs(shop.main, localPrintServerId(), true, false, &jobs, &error)) {
        err << "cannot read the print jobs: " << error.description << '\n';
        return 1;
    }
    struct Summary {
        int waiting = 0;
        const PrintJob* oldest = nullptr;
        QString lastError;
        QString lastState;
    };
    QMap<QString, Summary> printers;
    // Every key in INI [PORTS] that maps to a target gets an entry, even with no jobs. After that,
    // each job of this server adds to the entry of its printer, keyed in upper case.
    for (const QString& key : ReadIniKeys(processSettings().IniFile, QStringLiteral("PORTS")))
        if (isPrinterName(key)) printers[key.toUpper()];
    for (const PrintJob& j : jobs) {
        Summary& s = printers[j.printer.toUpper()];
        const bool waiting = j.state == PrintJobState::Queued || j.state == PrintJobState::Printing;
        // oldest is the first waiting job in the order listPrintJobs returned. lastError and
        // lastState come from the last job seen for that printer.
        if (waiting && ++s.waiting == 1) s.oldest = &j;
        if (!j.lastError.isEmpty()) s.lastError = j.lastError;
        s.lastState = j.state;
    }
    out << (serverRunsOn(home) ? "server running: its spooler delivers the jobs\n"
                               : "no server runs on this home: queued jobs wait until it starts\n");
    if (printers.isEmpty()) out << "no printers mapped in INI [PORTS] and no print jobs\n";
    for (auto it = printers.cbegin(); it != printers.cend(); ++it) {
        const Summary& s = it.value();
        QString state;
        // With nothing waiting, the printer shows "last job failed" if its last listed job Failed,
        // and "idle" otherwise. With jobs waiting, it shows NOT PRINTING when the oldest has been
        // tried and carries an error, and "printing" otherwise.
        if (s.waiting == 0)
            state = s.lastState == PrintJobState::Failed ? QStringLiteral("last job failed")
                                                         : QStringLiteral("idle");
        else if (s.oldest->attempts > 0 && !s.oldest->lastError.isEmpty())
            state = QStringLiteral("NOT PRINTING");
        else
            state = QStringLiteral("printing");
        out << it.key() << " -> " << rawPortTarget(it.key()) << ": " << state << ", " << s.waiting
            << " queued";
        if (s.oldest)
            out << ", oldest job " << s.oldest->id
                << (s.oldest->orderPID.isEmpty() ? QString()
                                                 : QStringLiteral(" (order ") + s.oldest->orderPID + u')')
                << " since " << timeText(s.oldest->queued);
        if (!s.lastError.isEmpty()) out << ", last error: " << s.lastError;
        out << '\n';
    }
    // The lock is probed again here, so the backup routes match whether a server runs at this
    // moment.
    showBackupChains(serverRunsOn(home), out);
    return 0;
}

int runPrintTestCommand(const OperatorHome& home, const QStringList& arguments, QTextStream& out,
                        QTextStream& err) {
    // Exactly one nonblank name is required, otherwise the command returns 2.
    if (arguments.size() != 1 || arguments.first().trimmed().isEmpty()) {
        err << "usage: tcpsrv [--home DIR] print-test PRINTER   (PRINTER is a port LPT1..LPT9 or COM1..COM9, "
               "mapped in INI [PORTS], or a page printer: a CUPS queue)\n";
        return 2;
    }
    // A port name is a raw printer; any other name is a page printer, whose
    // name is exact (letter case counts).
    const bool raw = isRawPortName(arguments.first());
    const QString printer = raw ? arguments.first().toUpper() : arguments.first();
    // A name that is not a port must be an installed page printer. Otherwise the installed CUPS
    // queues are listed and 2 is returned.
    if (!raw && !IsPrinterInstalled({}, printer)) {
        const QStringList installed = installedPagePrinters();
        err << "print-test " << printer
            << ": neither a port (LPT1..LPT9, COM1..COM9) nor an installed page printer; CUPS queues here: "
            << (installed.isEmpty() ? QStringLiteral("none") : installed.join(QStringLiteral(", "))) << '\n';
        return 2;
    }
    const QString what = raw ? QStringLiteral("test ticket") : QStringLiteral("test page");
    const QString target = raw ? rawPortTarget(printer) : QStringLiteral("CUPS queue ") + printer;
    // With no server on the home, the test is printed directly from this process. Its success
    // decides between 0 and 1, and why gives the reason on failure.
    if (!serverRunsOn(home)) {
        QString why;
        if (!(raw ? printTestTicket(printer, &why) : printTestPage(printer, &why))) {
            err << "print-test " << printer << ": " << why << '\n';
            return 1;
        }
        out << "print-test " << printer << ": " << what << " delivered to " << target << '\n';
        return 0;
    }
    // With a server running, a raw port must map to a target before a job is queued for it.
    if (raw && !isPrinterName(printer)) {
        err << "print-test " << printer << ": no target for port " << printer << '\n';
        return 1;
    }
    // The running server owns the printers: the page goes through its queue,
    // behind the tickets already waiting there.
    ShopDatabase shop;
    if (!openShop(shop, err)) return 1;
    PrintJob job;
    job.printer = printer;
    job.kind = PrintJobKind::TestTicket;
    // The composed ticket or page is stored as the job's text document. The job kind is TestTicket
    // for both.
    job.document = raw ? composeTestTicket(printer).toStoredText() : composeTestPage(printer).toStoredText();
    PrintJobQueue queue(shop.main);
    if (const Expected<void> stored = queue.submit(job); !stored) {
        err << "print-test " << printer << ": cannot queue the " << what << ": " << stored.error().description
            << '\n';
        return 1;
    }
    OpError error;
    QElapsedTimer clock;
    clock.start();
    // The job is read every 200 ms, and a failed read keeps the last known job. Done returns 0.
    // Failed or Cancelled returns 1 with the last error. Reaching the time limit leaves the loop
    // and reports the job as still queued with 3.
    for (;;) {
        PrintJob now;
        if (readPrintJob(shop.main, job.id, &now, &error)) job = now;
        if (job.state == PrintJobState::Done) {
            out << "print-test " << printer << ": " << what << " delivered to " << target
                << " by the running server (job " << job.id << ")\n";
            return 0;
        }
        if (job.state == PrintJobState::Failed || job.state == PrintJobState::Cancelled) {
            err << "print-test " << printer << ": job " << job.id << " " << job.state << ": " << job.lastError
                << '\n';
            return 1;
        }
        if (clock.elapsed() >= kPrintTestLimitMs) break;
        QThread::msleep(200);
    }
    out << "print-test " << printer << ": queued as job " << job.id << ", not printed yet: "
        << (job.lastError.isEmpty() ? QStringLiteral("waiting behind other jobs for the printer")
                                    : job.lastError)
        << "\n";
    return 3;
}

} // namespace tcpsrv
