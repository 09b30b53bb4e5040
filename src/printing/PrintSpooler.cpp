/*
 * Runs a background thread that polls the print-job table and starts each printer's head job on
 * that printer's own delivery thread. It then records each outcome, retrying with growing pauses
 * until the retry window closes. The QObject only forwards start, stop and wake calls to a shared
 * Engine. The engine thread alone uses the database and the per-printer state; delivery threads
 * work on copies and hand back Results through a mutex-guarded inbox. Log entries are queued to
 * the owner's thread. Each pass collects results, dispatches due jobs, records whether anything is
 * pending, and then waits.
 */
#include "printing/PrintSpooler.h"

#include "base/Ini.h"
#include "base/ProcessSettings.h"
#include "db/DbConnection.h"
#include "db/PrintJobTable.h"
#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "printing/JobDelivery.h"
#include "printing/JobDocument.h"
#include "printing/PageDelivery.h"
#include "printing/PageDocument.h"
#include "printing/TicketMarks.h"
#include "text/NumericText.h"

#include <QDir>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace tcpsrv {

namespace {

const QString kLabel = QStringLiteral("PrintSpooler");

// An empty or negative value gives the fallback, so "-5" for PrintRetryMinutes becomes 30; zero is
// kept as it is.
double iniNumber(const QString& iniFile, const QString& key, double fallback) {
    const QString text = ReadIni(iniFile, QStringLiteral("PARAM"), key);
    if (text.isEmpty()) return fallback;
    const double value = numericValue(text);
    return value < 0 ? fallback : value;
}

// With no preview folder set, LOG/preview under the process folder is used.
PrintSpooler::Settings withPreviewFolder(PrintSpooler::Settings settings) {
    if (settings.previewFolder.isEmpty())
        settings.previewFolder = QDir(processSettings().Folder).filePath(QStringLiteral("LOG/preview"));
    return settings;
}

// A stored job of either kind, read once on the spooler's thread; the
// delivery thread gets a copy.
struct StoredDocument {
    bool page = false;
    JobDocument raw;
    PageDocument pages;

    // The stored text decides the kind first, and only the matching document is filled; false
    // means neither parser accepted it.
    bool read(const QString& text) {
        page = PageDocument::isStoredPage(text);
        return page ? PageDocument::fromStoredText(text, &pages) : JobDocument::fromStoredText(text, &raw);
    }
};

// One printer's delivery thread, kept while the spooler runs: a thread
// started per job cost more than writing a kitchen ticket to its port (a new
// stack and a new allocation arena every time). It runs one attempt at a time.
class DeliveryWorker {
public:
    // The thread starts in the constructor, which is safe only because thread_ is the last member
    // constructed.
    DeliveryWorker() : thread_([this] { loop(); }) {}
    DeliveryWorker(const DeliveryWorker&) = delete;
    DeliveryWorker& operator=(const DeliveryWorker&) = delete;
    // An attempt under way is finished first.
    ~DeliveryWorker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // There is a single slot: an attempt not yet taken is replaced. The busy flag in Engine keeps
    // calls to one at a time.
    void run(std::function<void()> attempt) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            attempt_ = std::move(attempt);
        }
        wake_.notify_all();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> attempt;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || attempt_; });
                // This is reached with no attempt only when stopping_ is set.
                if (!attempt_) return;
                attempt = std::move(attempt_);
                attempt_ = nullptr;
            }
            attempt();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> attempt_;
    bool stopping_ = false;
    std::thread thread_; // last: starts once the rest is made
};

} // namespace

// Everything the spooler's thread works with. Shared with the delivery
// threads' results through the inbox; the QObject only starts and stops it.
class PrintSpooler::Engine {
public:
    Engine(Settings settings, PrintSpooler* owner) : settings_(withPreviewFolder(std::move(settings))), owner_(owner) {}

    // This does nothing while a thread exists; after stop() has joined, start() can run a fresh
    // thread.
    void start() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (thread_.joinable()) return;
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
    }

    // This is safe when never started. It returns only after run() has finished, including its
    // final collection of results.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    bool running() const { return thread_.joinable(); }

    // A counter is used rather than a flag, so a wake that arrives mid-pass differs from the count
    // that pass saw and cuts the next wait short.
    void wake() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++wakes_;
        }
        changed_.notify_all();
    }

    quint64 wakeCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return wakes_;
    }

    // Say wake() made the count 7. idleSince(7) turns true once a pass that began with the count
    // at 7 or more found no job waiting and none under way.
    bool idleSince(quint64 wakeNumber) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return idleAfter_ && *idleAfter_ >= wakeNumber;
    }

private:
    struct Result {
        QString printer;
        qint64 jobId = 0;
        DeliveryResult delivery;
    };

    // What the spooler knows of one printer between passes.
    struct Printer {
        std::unique_ptr<DeliveryWorker> delivery; // made at its first job
        bool busy = false;                        // an attempt is under way
        qint64 jobId = 0;      // the job at the head of its queue
        QDateTime nextAttempt; // not before, after a failure
        int pauseMs = 0;       // the pause after the next failure
        bool failing = false;  // its last attempt failed
        bool alerted = false;  // the operator was told it is not printing
        QString lastError;
    };

    using Clock = std::chrono::steady_clock;

    // Log entries belong to the owner's thread.
    void post(std::function<void()> entry) {
        // The QPointer drops the entry if the owner is destroyed before the queued call runs on
        // its thread.
        QPointer<PrintSpooler> owner(owner_);
        QMetaObject::invokeMethod(
            owner_,
            [owner, entry = std::move(entry)] {
                if (owner) entry();
            },
            Qt::QueuedConnection);
    }

    void activity(const QString& text) {
        post([text] { WriteFGLog(QStringLiteral("PRINT"), text); });
    }

    void run() {
        // This connection belongs only to the spooler thread; delivery threads never get it.
        DbConnection db;
        // A job's state changes wait for no disk: should a power cut take the
        // last of them, a ticket prints again, as with a job cut off mid-write.
        db.setUnsyncedCommits(true);
        // openDatabase fails only when stop() arrives while it is retrying.
        if (!openDatabase(db)) return;
        startedAt_ = QDateTime::currentDateTime();
        bool tableFaultShown = false;
        while (!isStopping()) {
            // The count is read before the pass, so wakes during collection or dispatch are not
            // lost.
            const quint64 seen = wakeCount();
            collectResults(db);
            OpError error;
            // The flag starts true, so a failed dispatch never reports the spooler as idle.
            bool pending = true;
            if (dispatch(db, &pending, &error)) {
                tableFaultShown = false;
            } else if (!tableFaultShown) {
                tableFaultShown = true; // one entry per fault streak, not one per poll
                post([error] { QuietError(kLabel, error); });
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (pending)
                    idleAfter_.reset();
                else
                    idleAfter_ = seen;
            }
            waitForWork(seen);
        }
        // Destroying the workers joins them, which finishes any running attempt and pushes its
        // result before the last collection.
        for (auto& [key, printer] : printers_) printer.delivery.reset();
        collectResults(db); // what finished is recorded; what was cut short stays queued
    }

    // Retries every 5 s and logs only the first failure. A failure to create the job table is
    // logged but does not stop the spooler.
    bool openDatabase(DbConnection& db) {
        bool told = false;
        for (;;) {
            OpError error;
            if (db.open(settings_.connectionString, &error)) break;
            if (!told) post([error] { QuietError(kLabel, error); });
            told = true;
            std::unique_lock<std::mutex> lock(mutex_);
            if (changed_.wait_for(lock, std::chrono::seconds(5), [this] { return stopping_; })) return false;
        }
        OpError error;
        if (!ensurePrintJobTable(db, &error)) post([error] { QuietError(kLabel, error); });
        return true;
    }

    bool isStopping() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    }

    void waitForWork(quint64 seen) {
        // The wait is pollMs, shortened to the earliest retry time of a free printer that has a
        // job, and never under 10 ms. For example, pollMs 1000 with a retry due in 300 ms waits
        // 300 ms; an overdue retry waits 10 ms.
        int waitMs = settings_.pollMs;
        const QDateTime now = QDateTime::currentDateTime();
        for (const auto& [key, p] : printers_)
            if (!p.busy && p.nextAttempt.isValid() && p.jobId != 0)
                waitMs = std::min<qint64>(waitMs, std::max<qint64>(10, now.msecsTo(p.nextAttempt)));
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                          [&] { return stopping_ || wakes_ != seen || !inbox_.empty(); });
    }

    // Starts the next job of every printer that is free and due. pending
    // tells whether any job still waits or is under way.
    bool dispatch(DbConnection& db, bool* pending, OpError* error) {
        QList<PrintJob> jobs;
        // A query failure aborts the pass with pending left true.
        if (!listNextPrintJobs(db, settings_.serverId, &jobs, error)) return false;
        *pending = !jobs.isEmpty();
        for (const auto& [key, p] : printers_)
            if (p.busy) *pending = true;

        const QDateTime now = QDateTime::currentDateTime();
        for (const PrintJob& head : jobs) { // one per printer
            // Keys are upper-cased, so "lpt1" and "LPT1" share one printer's state.
            const QString key = head.printer.toUpper();
            Printer& printer = printers_[key];
            alertWhenLate(key, printer, head, now);
            if (printer.busy) continue;
            // A new head job starts with the first retry pause and no due time.
            if (printer.jobId != head.id) {
                printer.jobId = head.id;
                printer.pauseMs = settings_.firstRetryMs;
                printer.nextAttempt = QDateTime();
            }
            if (printer.nextAttempt.isValid() && now < printer.nextAttempt) continue;
            // A database failure stops the whole pass; printers later in the list wait for the
            // next pass.
            if (!startDelivery(db, key, printer, head.id, error)) return false;
        }
        return true;
    }

    bool startDelivery(DbConnection& db, const QString& key, Printer& printer, qint64 jobId, OpError* error) {
        PrintJob job;
        // A read failure with an empty description means the job no longer exists, which is not an
        // error.
        if (!readPrintJob(db, jobId, &job, error)) return error->description.isEmpty(); // gone: nothing to do
        StoredDocument document;
        const bool readable = document.read(job.document);
        // The update succeeds only if the state is still what was read; changed reports whether it
        // took.
        const QString expected = job.state;
        job.state = readable ? PrintJobState::Printing : PrintJobState::Failed;
        // The attempt counts even when the document cannot be read and the job fails at once.
        job.attempts += 1;
        if (!readable) job.lastError = QStringLiteral("the stored document cannot be read");
        bool changed = false;
        if (!updatePrintJob(db, job, expected, &changed, error)) return false;
        if (!changed) return true; // an operator changed it meanwhile; the next pass sees how
        if (!readable) {
            settleFailure(db, job);
            return true;
        }
        // Busy is set before handing over, so a result posted at once still finds the printer
        // marked busy.
        printer.busy = true;
        // The delivery thread gets copies only: it never touches the database.
        if (!printer.delivery) printer.delivery = std::make_unique<DeliveryWorker>();
        // Everything but this is captured by value. The Engine outlives the workers because run()
        // destroys them before returning.
        printer.delivery->run([this, key, jobId, port = job.printer, document] {
            Result result{key, jobId,
                          document.page ? deliverPageDocument(port, document.pages, settings_.previewFolder, jobId)
                                        : deliverDocument(port, document.raw)};
            {
                std::lock_guard<std::mutex> lock(mutex_);
                inbox_.push_back(std::move(result));
            }
            changed_.notify_all();
        });
        return true;
    }

    // The lock is held only to pop one result; recording, which touches the database, runs without
    // it.
    void collectResults(DbConnection& db) {
        for (;;) {
            Result result;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (inbox_.empty()) return;
                result = std::move(inbox_.front());
                inbox_.pop_front();
            }
            // This is keyed by the upper-cased name carried in the Result.
            Printer& printer = printers_[result.printer];
            printer.busy = false;
            record(db, result, printer);
        }
    }

    void record(DbConnection& db, const Result& result, Printer& printer) {
        PrintJob job;
        OpError error;
        // A missing job with no error text is dropped silently.
        if (!readPrintJob(db, result.jobId, &job, &error, false)) {
            if (!error.description.isEmpty()) post([error] { QuietError(kLabel, error); });
            return;
        }
        const QDateTime now = QDateTime::currentDateTime();
        if (result.delivery.delivered) {
            job.state = PrintJobState::Done;
            job.delivered = now;
            bool changed = false;
            // The update is conditional on the Printing state, so an operator's change made
            // meanwhile is not overwritten.
            if (!updatePrintJob(db, job, PrintJobState::Printing, &changed, &error))
                post([error] { QuietError(kLabel, error); });
            if (job.attempts > 1)
                activity(QStringLiteral("job %1 delivered to %2 after %3 attempts").arg(job.id).arg(job.printer).arg(job.attempts));
            // The loud "printing again" message goes out only if the operator was earlier alerted
            // that it was not.
            if (printer.failing) {
                activity(QStringLiteral("printer %1 is printing again").arg(job.printer));
                if (printer.alerted) {
                    const QString text = QStringLiteral("印表機 %1 已恢復列印 (printer %1 is printing again)").arg(job.printer);
                    post([text] { LoudError(kLabel, OpError{0, text}); });
                }
            }
            printer.failing = false;
            printer.alerted = false;
            printer.lastError.clear();
            // Clearing jobId makes the next head job start with fresh retry pauses.
            printer.jobId = 0;
            return;
        }

        job.lastError = result.delivery.error;
        // Only the first failure of a streak is logged; the retries that follow add nothing.
        if (!printer.failing) {
            // One entry when the printer stops taking jobs, none per retry.
            const QString text =
                QStringLiteral("printer %1 not ready, job %2 waits: %3").arg(job.printer).arg(job.id).arg(job.lastError);
            activity(text);
            post([text] { QuietError(kLabel, OpError{ErrNo::FileAccess, text}); });
        }
        printer.failing = true;
        printer.lastError = job.lastError;

        // The retry window starts at the later of the queue time and the spooler start. Take 30
        // minutes, a job queued at 10:00 and a start at 10:20: the job fails on the first failed
        // attempt at 10:50 or later.
        const QDateTime windowStart = std::max(job.queued, startedAt_);
        const bool timeIsUp = windowStart.msecsTo(now) >= static_cast<qint64>(settings_.retryMinutes * 60000.0);
        job.state = timeIsUp ? PrintJobState::Failed : PrintJobState::Queued;
        bool changed = false;
        // A failed ticket and its unmarked items are one step.
        const bool ownTransaction = timeIsUp && db.beginTrans(&error);
        const bool updated = updatePrintJob(db, job, PrintJobState::Printing, &changed, &error);
        // Marks are cleared only if this pass actually moved the job to Failed.
        if (updated && timeIsUp && changed) settleFailure(db, job);
        if (ownTransaction) {
            OpError ignored;
            if (updated) db.commitTrans(&error); else db.rollbackTrans(&ignored);
        }
        if (!updated) {
            post([error] { QuietError(kLabel, error); });
            return;
        }
        if (timeIsUp) {
            printer.jobId = 0;
            printer.nextAttempt = QDateTime();
            return;
        }
        // Each failure doubles the next pause up to longestRetryMs. With 1000 and 8000, the pauses
        // are 1000, 2000, 4000, 8000, 8000 ms.
        printer.nextAttempt = now.addMSecs(printer.pauseMs);
        printer.pauseMs = std::min(printer.pauseMs * 2, settings_.longestRetryMs);
    }

    // A job that will not print: the marks of its ticket are undone, and the
    // entry point's own error entry and the activity line say so.
    void settleFailure(DbConnection& db, const PrintJob& job) {
        OpError error;
        // A failure to clear the marks is logged, but the failure entries below are still posted.
        if (!clearFailedTicketMarks(db, job, &error)) post([error] { QuietError(kLabel, error); });
        const QString label = printJobLabel(job.kind);
        const OpError why{ErrNo::FileAccess, QStringLiteral("job %1 on %2 failed after %3 attempts: %4")
                                                 .arg(job.id)
                                                 .arg(job.printer)
                                                 .arg(job.attempts)
                                                 .arg(job.lastError)};
        const QString line = printJobFailureText(job);
        post([label, why, line] {
            QuietError(label, why);
            WriteFGLog(QStringLiteral("PRINT"), line);
        });
    }

    void alertWhenLate(const QString& key, Printer& printer, const PrintJob& oldest, const QDateTime& now) {
        // This alerts once per failing streak, and only for a head job with a valid queue time.
        if (!printer.failing || printer.alerted || !oldest.queued.isValid()) return;
        // With alertSeconds 20, a job queued at 12:00:00 triggers the alert on the first pass at
        // or after 12:00:20.
        if (oldest.queued.msecsTo(now) < static_cast<qint64>(settings_.alertSeconds * 1000.0)) return;
        printer.alerted = true;
        const QString order = oldest.orderPID.isEmpty() ? QStringLiteral("job %1").arg(oldest.id)
                                                        : QStringLiteral("order %1 (job %2)").arg(oldest.orderPID).arg(oldest.id);
        const QString text = QStringLiteral("印表機 %1 無法列印 (printer %1 is not printing): %2 waits since %3; %4")
                                 .arg(key, order, oldest.queued.toString(QStringLiteral("HH:mm:ss")), printer.lastError);
        post([text] { LoudError(kLabel, OpError{ErrNo::FileAccess, text}); });
    }

    const Settings settings_;
    PrintSpooler* const owner_;
    // mutex_ guards stopping_, wakes_, idleAfter_, inbox_ and thread_; printers_ and startedAt_
    // below are touched only by the spooler thread.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    quint64 wakes_ = 0;
    std::optional<quint64> idleAfter_;
    std::deque<Result> inbox_;
    std::thread thread_;
    // The spooler thread's own.
    std::map<QString, Printer> printers_;
    QDateTime startedAt_;
};

PrintSpooler::Settings PrintSpooler::settingsFromIni(const QString& iniFile, const QString& connectionString,
                                                     const QString& serverId) {
    // Only the retry window and alert delay come from the ini file, defaulting to 30 minutes and
    // 20 seconds; every other field keeps its Settings default.
    Settings s;
    s.connectionString = connectionString;
    s.serverId = serverId;
    s.retryMinutes = iniNumber(iniFile, QStringLiteral("PrintRetryMinutes"), 30);
    s.alertSeconds = iniNumber(iniFile, QStringLiteral("PrintAlertSeconds"), 20);
    return s;
}

PrintSpooler::PrintSpooler(Settings settings, QObject* parent)
    : QObject(parent), engine_(std::make_shared<Engine>(std::move(settings), this)) {}

PrintSpooler::~PrintSpooler() {
    // Stopping here joins the spooler thread before the QObject goes away, so no queued log entry
    // can reach a destroyed owner.
    stop();
}

void PrintSpooler::start() {
    engine_->start();
}

void PrintSpooler::stop() {
    engine_->stop();
}

bool PrintSpooler::isRunning() const {
    return engine_->running();
}

void PrintSpooler::wake() {
    engine_->wake();
}

quint64 PrintSpooler::wakeCount() const {
    return engine_->wakeCount();
}

bool PrintSpooler::idleSince(quint64 wakeNumber) const {
    return engine_->idleSince(wakeNumber);
}

} // namespace tcpsrv
