#include "printing/spool/PrintSpooler.h"

#include "base/Ini.h"
#include "base/ProcessSettings.h"
#include "db/DbConnection.h"
#include "db/PrintJobTable.h"
#include "db/Transaction.h"
#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "printing/spool/JobDelivery.h"
#include "printing/spool/PrintFailover.h"
#include "printing/spool/PrintRetryPolicy.h"
#include "printing/spool/TicketMarks.h"
#include "text/NumericText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>
#include <optional>

namespace tcpsrv {

namespace {

const QString kLabel = QStringLiteral("PrintSpooler");
constexpr int kReopenMs = 5000; // between tries to open the database

double iniNumber(const QString& iniFile, const QString& key, double fallback) {
    const QString text = ReadIni(iniFile, QStringLiteral("PARAM"), key);
    if (text.isEmpty()) return fallback;
    const double value = numericValue(text);
    return value < 0 ? fallback : value;
}

PrintSpooler::Settings withPreviewFolder(PrintSpooler::Settings settings) {
    if (settings.previewFolder.isEmpty())
        settings.previewFolder = QDir(processSettings().Folder).filePath(QStringLiteral("LOG/preview"));
    if (settings.routesFile.isEmpty()) settings.routesFile = PrintSpooler::defaultRoutesFile();
    return settings;
}

PrintFailover::Settings failoverSettings(const PrintSpooler::Settings& s) {
    return {s.failoverSeconds, s.probeMs};
}

QString orderOf(const PrintJob& job) {
    return job.orderPID.isEmpty() ? QStringLiteral("job %1").arg(job.id)
                                  : QStringLiteral("order %1 (job %2)").arg(job.orderPID).arg(job.id);
}

PrintRetryPolicy::Settings policySettings(const PrintSpooler::Settings& s) {
    return {s.retryMinutes, s.alertSeconds, s.firstRetryMs, s.longestRetryMs};
}

} // namespace

// What the engine tells the threads that wait on it.
struct SpoolerProgress {
    std::atomic<quint64> wakes{0};
    // The wake number seen by a pass that found nothing left to do; -1 while work is left.
    std::atomic<qint64> idleAfter{-1};
};

// The spooler's work, on the spooler's thread: passes over the job table
// (on a wake-up, a delivery's outcome, the poll or the end of a pause), the
// start of each printer's next job on that printer's delivery thread, and
// the outcomes written back. Log entries leave as queued signals.
class PrintSpoolerEngine : public QObject {
    Q_OBJECT
public:
    PrintSpoolerEngine(const PrintSpooler::Settings& settings, std::shared_ptr<SpoolerProgress> progress)
        : settings_(settings), progress_(std::move(progress)),
          policy_(policySettings(settings), [] { return QDateTime::currentDateTime(); }),
          failover_(settings.backups, failoverSettings(settings),
                    [] { return QDateTime::currentDateTime(); }) {
        passTimer_.setSingleShot(true);
        passTimer_.setTimerType(Qt::PreciseTimer); // a pause ends when it says
        connect(&passTimer_, &QTimer::timeout, this, &PrintSpoolerEngine::pass);
        reopenTimer_.setSingleShot(true);
        connect(&reopenTimer_, &QTimer::timeout, this, &PrintSpoolerEngine::begin);
    }

    // Opens the database (trying again while it cannot), then the first pass.
    void begin() {
        if (stopping_) return;
        // A job's state changes wait for no disk: should a power cut take the
        // last of them, a ticket prints again, as with a job cut off mid-write.
        // Only the mark that an attempt begins waits for it (see markPrinting),
        // so a ticket printed again says it may be out already.
        db_.setUnsyncedCommits(true);
        db_.setRole(QStringLiteral("spooler"));
        if (settings_.links) db_.noteLinkIn(settings_.links, QStringLiteral("spooler"));
        db_.setPageCacheKiB(kSmallPageCacheKiB);
        OpError error;
        if (!db_.open(settings_.connectionString, &error)) {
            if (!openFaultShown_) quiet(error);
            openFaultShown_ = true;
            reopenTimer_.start(kReopenMs);
            return;
        }
        if (!ensurePrintJobTable(db_, &error)) quiet(error);
        if (!failoverStarted_) {
            failoverStarted_ = true;
            for (const QString& refusal : settings_.backups.refusals())
                emit errorEntry(kLabel, OpError{ErrNo::FileAccess, refusal}, true);
            writeRoutes(); // nothing is passed over yet
        }
        policy_.start();
        opened_ = true;
        pass();
    }

    // Any thread: a pass soon, one however often it is asked for meanwhile.
    void requestPass() {
        if (passRequested_.exchange(true)) return;
        QMetaObject::invokeMethod(this, &PrintSpoolerEngine::pass, Qt::QueuedConnection);
    }

    // No new deliveries; those under way finish and their outcomes are
    // written (what was cut short stays queued), then the thread ends.
    void shutDown() {
        stopping_ = true;
        passTimer_.stop();
        reopenTimer_.stop();
        if (opened_) writeOutcomes(); // a last try for those the table did not take yet
        finishWhenIdle();
    }

signals:
    void activity(const QString& text);
    void errorEntry(const QString& label, const tcpsrv::OpError& error, bool loud);

private:
    struct Outcome {
        qint64 jobId = 0;
        DeliveryResult delivery;
        QDateTime at;             // when it came
        bool faultShown = false;  // the entry saying it could not be written is out
        bool mayBePrinted = true; // bytes of the job may be on paper after this attempt
    };

    // What the spooler knows of one printer besides the policy's decisions.
    struct Printer {
        QString name;                                    // as the jobs spell it
        std::unique_ptr<PrinterDeliveryThread> delivery; // made at its first job
        bool busy = false;                               // an attempt is under way
        bool probing = false;                            // a look whether it is back is under way
        std::optional<Outcome> unwritten;                // an outcome the table did not take yet
        bool onPaperBefore = false; // the job under way may have been on paper before this attempt
        QString firstMoved;         // the oldest order moved off it in this failover
        QString movedTo;            // where that went
    };

    void quiet(const OpError& error) { emit errorEntry(kLabel, error, false); }

    void pass() {
        passRequested_ = false; // before the wake count is read: a later wake asks again
        if (stopping_ || !opened_) return;
        const quint64 seen = progress_->wakes.load();
        writeOutcomes();
        OpError error;
        bool pending = true;
        if (dispatch(&pending, &error)) {
            tableFaultShown_ = false;
        } else if (!tableFaultShown_) {
            tableFaultShown_ = true; // one entry per fault streak, not one per poll
            quiet(error);
        }
        progress_->idleAfter = pending ? -1 : static_cast<qint64>(seen);
        passTimer_.start(
            std::min(policy_.msUntilDue(settings_.pollMs), failover_.msUntilDue(settings_.pollMs)));
    }

    // Starts the next job of every printer that is free and due. pending
    // tells whether any job still waits, is under way or has its outcome
    // still to be written.
    bool dispatch(bool* pending, OpError* error) {
        QList<PrintJob> jobs;
        if (!listNextPrintJobs(db_, settings_.serverId, &jobs, error)) return false;
        *pending = false;
        for (const PrintJob& head : jobs) // a screen's jobs wait for a screen, not for the spooler
            *pending = *pending || !settings_.screens.contains(head.printer.toUpper());
        for (const auto& [key, p] : printers_)
            if (p.busy || p.unwritten) *pending = true;

        for (const PrintJob& head : jobs) { // one per printer
            const QString key = head.printer.toUpper();
            if (const auto screen = settings_.screens.constFind(key); screen != settings_.screens.cend()) {
                if (!screenJobs(head, *screen, error)) return false;
                continue;
            }
            Printer& printer = printers_[key];
            if (printer.name.isEmpty()) printer.name = head.printer;
            const bool free = !printer.busy && !printer.unwritten && !printer.probing;
            if (free) {
                bool startsNow = false;
                const QString target = failover_.routeFor(head.printer, &startsNow);
                if (target.toUpper() != key) {
                    if (!moveJobs(printer, head, target, startsNow, error)) return false;
                    continue;
                }
            }
            if (policy_.alertDue(key, head)) alert(key, head);
            if (!free) continue;
            if (!policy_.mayTry(key, head.id)) continue;
            if (!startDelivery(key, printer, head.id, error)) return false;
        }
        for (const QString& name : failover_.passedOver()) {
            const QString key = name.toUpper();
            Printer& printer = printers_[key];
            if (printer.name.isEmpty()) printer.name = name;
            if (printer.busy || printer.unwritten || printer.probing) continue;
            if (!failover_.probeDue(name)) continue;
            printer.probing = true;
            deliveryOf(key, printer).probe(name);
        }
        return true;
    }

    // A screen's jobs are shown by the station's screens while one is
    // connected (they are told there are some); when none has been for the
    // fallback time, those not shown yet go to the port's backup printer.
    bool screenJobs(const PrintJob& oldest, const QString& station, OpError* error) {
        const double without =
            settings_.presence
                ? settings_.presence->secondsWithoutScreen(station, QDateTime::currentDateTime())
                : settings_.screenFallbackSeconds;
        if (without < settings_.screenFallbackSeconds) {
            if (fallenBack_.remove(station))
                emit activity(
                    QStringLiteral("kitchen screen %1 is back: its tickets are shown again").arg(station));
            if (settings_.presence) settings_.presence->announceWaiting(station);
            return true;
        }
        const QString backup = settings_.backups.backupOf(oldest.printer);
        if (backup.isEmpty()) return true; // they wait for a screen
        int moved = 0;
        if (!moveQueuedPrintJobs(db_, settings_.serverId, oldest.printer, backup, &moved, error))
            return false;
        if (!fallenBack_.contains(station)) {
            fallenBack_.insert(station);
            const QString text =
                QStringLiteral(
                    "廚房螢幕 %1 無連線, 改由 %2 備援列印 (no screen of kitchen station %1 for %3 s: its "
                    "tickets go to %2, %4 moved from %5 on)")
                    .arg(station, backup)
                    .arg(settings_.screenFallbackSeconds)
                    .arg(moved)
                    .arg(orderOf(oldest));
            emit activity(text);
            emit errorEntry(kLabel, OpError{ErrNo::FileAccess, text}, true);
        }
        requestPass(); // the backup's queue has grown
        return true;
    }

    // The printer's waiting jobs go to the printer that takes them now.
    bool moveJobs(Printer& printer, const PrintJob& oldest, const QString& target, bool startsNow,
                  OpError* error) {
        int moved = 0;
        if (!moveQueuedPrintJobs(db_, settings_.serverId, oldest.printer, target, &moved, error))
            return false;
        if (startsNow || printer.movedTo != target) {
            const bool first = printer.firstMoved.isEmpty();
            if (first) printer.firstMoved = orderOf(oldest);
            printer.movedTo = target;
            const QString text =
                QStringLiteral(
                    "印表機 %1 無法列印, 改由 %2 備援列印 (printer %1 is not taking jobs: its jobs "
                    "go to %2, %3 moved from %4 on)")
                    .arg(printer.name, target)
                    .arg(moved)
                    .arg(orderOf(oldest));
            emit activity(text);
            emit errorEntry(kLabel, OpError{ErrNo::FileAccess, text}, true);
            writeRoutes();
        }
        requestPass(); // the backup's queue has grown
        return true;
    }

    // The printer takes jobs again: new ones go to it, those moved stay.
    void back(const QString& key, Printer& printer) {
        policy_.delivered(key); // its next job starts afresh
        const QString text =
            QStringLiteral("印表機 %1 已恢復, 新單回到 %1 (printer %1 is back: new jobs go to it again; the "
                           "jobs moved to %2 from %3 on stay there)")
                .arg(printer.name, printer.movedTo.isEmpty() ? QStringLiteral("its backup") : printer.movedTo,
                     printer.firstMoved.isEmpty() ? QStringLiteral("-") : printer.firstMoved);
        printer.firstMoved.clear();
        printer.movedTo.clear();
        emit activity(text);
        emit errorEntry(kLabel, OpError{0, text}, true);
        writeRoutes();
        requestPass();
    }

    void probed(const QString& key, bool ready) {
        Printer& printer = printers_[key];
        printer.probing = false;
        if (failover_.probed(printer.name, ready)) back(key, printer);
        if (stopping_)
            finishWhenIdle();
        else
            requestPass();
    }

    // Where the spooler keeps what the printers command shows: the
    // printers passed over and where their jobs go now.
    void writeRoutes() {
        QString text;
        const BackupChains& chains = settings_.backups;
        for (const QString& printer : chains.printersWithBackup())
            if (failover_.isPassedOver(printer))
                text += printer + u'\t' + failover_.routeFor(printer) + u'\n';
        QSaveFile file(settings_.routesFile);
        QDir().mkpath(QFileInfo(settings_.routesFile).absolutePath());
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text.toUtf8());
            file.commit();
        }
    }

    PrinterDeliveryThread& deliveryOf(const QString& key, Printer& printer) {
        if (!printer.delivery) {
            printer.delivery = std::make_unique<PrinterDeliveryThread>(settings_.previewFolder, key);
            connect(
                printer.delivery->worker(), &DeliveryWorker::delivered, this,
                [this, key](qint64 id, bool ok, const QString& why, bool sent) {
                    delivered(key, id, {ok, why, sent});
                },
                Qt::QueuedConnection);
            connect(
                printer.delivery->worker(), &DeliveryWorker::probed, this,
                [this, key](bool ready, const QString&) { probed(key, ready); }, Qt::QueuedConnection);
        }
        return *printer.delivery;
    }

    bool startDelivery(const QString& key, Printer& printer, qint64 jobId, OpError* error) {
        PrintJob job;
        if (!readPrintJob(db_, jobId, &job, error))
            return error->description.isEmpty(); // gone: nothing to do
        // The operator sent it to another printer since the queue was read:
        // that printer's turn comes in the next pass.
        if (job.printer.toUpper() != key) return true;
        StoredDocument document;
        const bool readable = document.read(job.document);
        const QString expected = job.state;
        // Set once an earlier attempt may have sent bytes (cut short by a
        // crash or a broken write, or under way when the operator retried or
        // redirected the job): printed again, it says it may be out already.
        const bool resent = job.mayBePrinted;
        job.state = readable ? PrintJobState::Printing : PrintJobState::Failed;
        job.attempts += 1;
        job.mayBePrinted = resent || readable;
        if (!readable) job.lastError = QStringLiteral("the stored document cannot be read");
        bool changed = false;
        if (!markPrinting(job, expected, &changed, error)) return false;
        if (!changed) return true; // an operator changed it meanwhile; the next pass sees how
        if (!readable) {
            settleFailure(job);
            return true;
        }
        printer.busy = true;
        printer.name = job.printer;
        printer.onPaperBefore = resent;
        policy_.attemptStarted(key);
        failover_.attemptStarted(job.printer);
        DeliveryOptions options;
        if (!job.origPrinter.isEmpty() && job.origPrinter.compare(job.printer, Qt::CaseInsensitive) != 0)
            options.backupOf = job.origPrinter;
        options.resent = resent;
        if (document.page && !settings_.backups.backupOf(job.printer).isEmpty())
            options.completionLimitMs = std::max(1000, static_cast<int>(settings_.failoverSeconds * 1000.0));
        // The delivery thread gets copies only: it never touches the database.
        deliveryOf(key, printer).deliver(jobId, job.printer, std::move(document), std::move(options));
        return true;
    }

    // Writes the job as its attempt begins: it may be on paper from now
    // on, and that is on the disk before a byte leaves. SQLite's commits on
    // this connection otherwise do not wait for the disk; a server that
    // lost power would print the ticket again without saying so.
    bool markPrinting(const PrintJob& job, const QString& expected, bool* changed, OpError* error) {
        const bool sqlite = db_.driverName() == QLatin1String("QSQLITE");
        if (sqlite) db_.execute(QStringLiteral("PRAGMA synchronous=FULL"));
        const bool written = updatePrintJob(db_, job, expected, changed, error);
        if (sqlite) db_.execute(QStringLiteral("PRAGMA synchronous=NORMAL"));
        return written;
    }

    // A printer's attempt is over.
    void delivered(const QString& key, qint64 jobId, const DeliveryResult& result) {
        Printer& printer = printers_[key];
        printer.busy = false;
        if (!result.delivered)
            failover_.attemptFailed(printer.name);
        else if (failover_.delivered(printer.name))
            back(key, printer);
        printer.unwritten =
            Outcome{jobId, result, policy_.now(), false, printer.onPaperBefore || result.sent};
        writeOutcome(key, printer);
        if (stopping_)
            finishWhenIdle();
        else
            requestPass();
    }

    void writeOutcomes() {
        for (auto& [key, printer] : printers_)
            if (printer.unwritten) writeOutcome(key, printer);
    }

    // Until the table has taken the outcome, the job's row says it is
    // printing: a job already printed would be printed again after a restart
    // or by the next pass, so the printer waits until it is written.
    void writeOutcome(const QString& key, Printer& printer) {
        Outcome& outcome = *printer.unwritten;
        OpError error;
        if (record(key, outcome, &error)) {
            printer.unwritten.reset();
            return;
        }
        if (!outcome.faultShown) quiet(error); // once per outcome, not once per pass
        outcome.faultShown = true;
    }

    // Writes an outcome and says what it means. False, with the error, when
    // the table could not be read or written; nothing has changed then.
    bool record(const QString& key, const Outcome& outcome, OpError* error) {
        PrintJob job;
        if (!readPrintJob(db_, outcome.jobId, &job, error, false))
            return error->description.isEmpty(); // gone
        // The operator sent the job to another printer while this one tried
        // it, and that printer may be printing it now: the row is that
        // attempt's to write. What came of the attempt still tells how this
        // printer is.
        const bool movedAway = job.printer.toUpper() != key;
        const QString name = movedAway ? printers_[key].name : job.printer;
        if (outcome.delivery.delivered) {
            if (!movedAway) {
                job.state = PrintJobState::Done;
                job.delivered = outcome.at;
                bool changed = false;
                if (!updatePrintJob(db_, job, PrintJobState::Printing, &changed, error)) return false;
                if (job.attempts > 1)
                    emit activity(QStringLiteral("job %1 delivered to %2 after %3 attempts")
                                      .arg(job.id)
                                      .arg(job.printer)
                                      .arg(job.attempts));
            }
            const PrintRetryPolicy::Recovery recovery = policy_.delivered(key);
            if (recovery.wasFailing) {
                emit activity(QStringLiteral("printer %1 is printing again").arg(name));
                if (recovery.wasAlerted)
                    emit errorEntry(
                        kLabel,
                        OpError{
                            0,
                            QStringLiteral("印表機 %1 已恢復列印 (printer %1 is printing again)").arg(name)},
                        true);
            }
            return true;
        }
        if (movedAway) {
            if (policy_.failed(key, outcome.delivery.error)) {
                const QString text = QStringLiteral("printer %1 not ready: %2 (job %3 went to %4 meanwhile)")
                                         .arg(name, outcome.delivery.error)
                                         .arg(job.id)
                                         .arg(job.printer);
                emit activity(text);
                quiet(OpError{ErrNo::FileAccess, text});
            }
            return true;
        }

        job.lastError = outcome.delivery.error;
        // An attempt that sent nothing leaves the job as it found it.
        job.mayBePrinted = outcome.mayBePrinted;
        if (policy_.failed(key, job.lastError)) {
            // One entry when the printer stops taking jobs, none per retry.
            const QString text = QStringLiteral("printer %1 not ready, job %2 waits: %3")
                                     .arg(job.printer)
                                     .arg(job.id)
                                     .arg(job.lastError);
            emit activity(text);
            quiet(OpError{ErrNo::FileAccess, text});
        }
        const bool timeIsUp = policy_.retryTimeIsUp(key, job, outcome.at);
        job.state = timeIsUp ? PrintJobState::Failed : PrintJobState::Queued;
        bool changed = false;
        bool updated = false;
        {
            // A failed ticket and its unmarked items are one step.
            std::optional<Transaction> step;
            if (timeIsUp) {
                step.emplace(db_);
                if (!step->began()) {
                    if (error) *error = step->error();
                    step.reset();
                }
            }
            updated = updatePrintJob(db_, job, PrintJobState::Printing, &changed, error);
            if (updated && timeIsUp && changed) clearMarksOf(job);
            if (step && updated) {
                // Rolled back: the job is still printing, and the outcome
                // waits to be written again like one the table refused.
                if (const Expected<void> committed = step->commit(); !committed) {
                    if (error) *error = committed.error();
                    updated = false;
                }
            }
        }
        if (!updated) return false;
        if (timeIsUp && changed) reportFailure(job);
        if (timeIsUp)
            policy_.gaveUp(key);
        else
            policy_.retryLater(key, outcome.at);
        return true;
    }

    // A job that will not print: the marks of its ticket are undone, and the
    // entry point's own error entry and the activity line say so.
    void settleFailure(const PrintJob& job) {
        clearMarksOf(job);
        reportFailure(job);
    }

    void clearMarksOf(const PrintJob& job) {
        if (const Expected<void> cleared = clearFailedTicketMarks(db_, job); !cleared) quiet(cleared.error());
    }

    void reportFailure(const PrintJob& job) {
        const OpError why{ErrNo::FileAccess, QStringLiteral("job %1 on %2 failed after %3 attempts: %4")
                                                 .arg(job.id)
                                                 .arg(job.printer)
                                                 .arg(job.attempts)
                                                 .arg(job.lastError)};
        emit errorEntry(printJobLabel(job.kind), why, false);
        emit activity(printJobFailureText(job));
    }

    void alert(const QString& key, const PrintJob& oldest) {
        const QString order = orderOf(oldest);
        const QString text =
            QStringLiteral("印表機 %1 無法列印 (printer %1 is not printing): %2 waits since %3; %4")
                .arg(key, order, oldest.queued.toString(QStringLiteral("HH:mm:ss")), policy_.lastError(key));
        emit errorEntry(kLabel, OpError{ErrNo::FileAccess, text}, true);
    }

    // Once no attempt is under way: the delivery threads end, the database
    // closes on this thread, and so does the thread.
    void finishWhenIdle() {
        for (const auto& [key, printer] : printers_)
            if (printer.busy) return; // its outcome comes first
        printers_.clear();
        db_.close();
        thread()->quit();
    }

    const PrintSpooler::Settings settings_;
    const std::shared_ptr<SpoolerProgress> progress_;
    PrintRetryPolicy policy_;
    PrintFailover failover_;
    DbConnection db_;
    QTimer passTimer_{this};   // the next pass: the poll, or the end of a pause
    QTimer reopenTimer_{this}; // the next try to open the database
    std::atomic<bool> passRequested_{false};
    std::map<QString, Printer> printers_;
    bool opened_ = false;
    bool openFaultShown_ = false;
    bool tableFaultShown_ = false;
    bool stopping_ = false;
    bool failoverStarted_ = false; // the refused backup entries are told once
    QSet<QString> fallenBack_;     // stations whose tickets go to their backup printer
};

PrintSpooler::Settings PrintSpooler::settingsFromIni(const QString& iniFile, const QString& connectionString,
                                                     const QString& serverId) {
    Settings s;
    s.connectionString = connectionString;
    s.serverId = serverId;
    s.retryMinutes = iniNumber(iniFile, QStringLiteral("PrintRetryMinutes"), 30);
    s.alertSeconds = iniNumber(iniFile, QStringLiteral("PrintAlertSeconds"), 20);
    s.failoverSeconds = iniNumber(iniFile, QStringLiteral("PrintFailoverSeconds"), 15);
    s.backups = BackupChains::fromIni(iniFile);
    s.screens = screenPortsOf(iniFile);
    s.screenFallbackSeconds = iniNumber(iniFile, QStringLiteral("KDSFallbackSeconds"), 30);
    return s;
}

QString PrintSpooler::defaultRoutesFile() {
    return QDir(processSettings().Folder).filePath(QStringLiteral("LOG/printer-routes.txt"));
}

QMap<QString, QString> PrintSpooler::readRoutes(const QString& routesFile) {
    QMap<QString, QString> routes;
    QFile file(routesFile);
    if (!file.open(QIODevice::ReadOnly)) return routes;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab > 0) routes.insert(line.left(tab).toUpper(), line.mid(tab + 1));
    }
    return routes;
}

PrintSpooler::PrintSpooler(Settings settings, QObject* parent)
    : QObject(parent), settings_(withPreviewFolder(std::move(settings))),
      progress_(std::make_shared<SpoolerProgress>()) {
    thread_.setObjectName(QStringLiteral("print-spooler"));
}

PrintSpooler::~PrintSpooler() {
    stop();
}

void PrintSpooler::start() {
    QMutexLocker lock(&engineMutex_);
    if (engine_) return;
    auto* engine = new PrintSpoolerEngine(settings_, progress_);
    engine->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, engine, &QObject::deleteLater);
    connect(
        engine, &PrintSpoolerEngine::activity, this,
        [](const QString& text) { WriteFGLog(QStringLiteral("PRINT"), text); }, Qt::QueuedConnection);
    connect(
        engine, &PrintSpoolerEngine::errorEntry, this,
        [](const QString& label, const OpError& error, bool loud) {
            if (loud)
                LoudError(label, error);
            else
                QuietError(label, error);
        },
        Qt::QueuedConnection);
    engine_ = engine;
    thread_.start();
    QMetaObject::invokeMethod(engine, &PrintSpoolerEngine::begin, Qt::QueuedConnection);
}

void PrintSpooler::stop() {
    {
        QMutexLocker lock(&engineMutex_);
        if (!engine_) return;
        QMetaObject::invokeMethod(engine_, &PrintSpoolerEngine::shutDown, Qt::QueuedConnection);
        engine_ = nullptr;
    }
    thread_.wait();
}

bool PrintSpooler::isRunning() const {
    QMutexLocker lock(&engineMutex_);
    return engine_ != nullptr;
}

void PrintSpooler::wake() {
    ++progress_->wakes;
    QMutexLocker lock(&engineMutex_);
    if (engine_) engine_->requestPass();
}

quint64 PrintSpooler::wakeCount() const {
    return progress_->wakes.load();
}

bool PrintSpooler::idleSince(quint64 wakeNumber) const {
    const qint64 idleAfter = progress_->idleAfter.load();
    return idleAfter >= 0 && static_cast<quint64>(idleAfter) >= wakeNumber;
}

} // namespace tcpsrv

#include "PrintSpooler.moc"
