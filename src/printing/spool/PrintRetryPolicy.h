#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>

namespace tcpsrv {

struct PrintJob;

// The spooler's decisions for each printer, with no thread and no database:
// when the job at the head of its queue may be tried, how long the pause
// after a failure is (doubling up to the longest), when a failing job has
// used up its retry time, and when the operator hears that the printer is
// not printing and that it prints again. Printers are told apart by their
// name upper-cased. Times come from the clock it is given: the spooler's is
// the machine's, as are the times of the job table.
class PrintRetryPolicy {
public:
    struct Settings {
        double retryMinutes = 30; // a job fails once its attempts have gone on this long
        double alertSeconds = 20; // the operator is told once a failing printer's oldest job waited this long
        int firstRetryMs = 1000;  // the pause after the first failure, doubled after each one
        int longestRetryMs = 30000;
    };
    using Clock = std::function<QDateTime()>;

    PrintRetryPolicy(Settings settings, Clock clock);

    // Delivery starts: a job queued before it gets its full retry time from now.
    void start();
    QDateTime now() const { return clock_(); }

    // A look at the printer's queue found head first. True once per failing
    // streak, when the head has waited past the alert time: the moment to
    // tell the operator the printer is not printing.
    bool alertDue(const QString& printer, const PrintJob& head);
    // Whether head may be tried now: a job new at the head may at once; one
    // that failed waits out its pause.
    bool mayTry(const QString& printer, qint64 headId);
    // An attempt of the head is under way: no pause holds the printer.
    void attemptStarted(const QString& printer);

    // The printer took the job: the next job starts afresh.
    struct Recovery {
        bool wasFailing = false; // it prints again
        bool wasAlerted = false; // and the operator had been told it did not
    };
    Recovery delivered(const QString& printer);
    // The attempt failed with the error. True for the first failure of a
    // streak: one notice when a printer stops taking jobs, none per retry.
    bool failed(const QString& printer, const QString& error);
    // Whether a job whose attempt failed at that moment has used up its
    // retry time, counted from its first attempt (it came to the head of its
    // printer's queue), or from when it was queued or from start() when those
    // are later. Time spent waiting behind other jobs does not count: a
    // printer with a backlog prints it all rather than failing its oldest
    // jobs at the first hiccup.
    bool retryTimeIsUp(const QString& printer, const PrintJob& job, const QDateTime& failedAt) const;
    // The failed job stays at the head: its next attempt waits for the
    // pause from the failure, and the pause after that is twice as long.
    void retryLater(const QString& printer, const QDateTime& failedAt);
    // The job failed for good: the printer's next job starts afresh.
    void gaveUp(const QString& printer);

    // The error of the printer's last failed attempt; empty while it prints.
    QString lastError(const QString& printer) const;
    // How long until a job held back by its pause may be tried: at most
    // limitMs, and at least 10 ms while one is held back.
    int msUntilDue(int limitMs) const;

private:
    struct Printer {
        qint64 jobId = 0;      // the job at the head of its queue
        QDateTime headSince;   // when it came to the head
        QDateTime nextAttempt; // not before, after a failure
        int pauseMs = 0;       // the pause after the next failure
        bool failing = false;  // its last attempt failed
        bool alerted = false;  // the operator was told it is not printing
        QString lastError;
    };

    const Settings settings_;
    const Clock clock_;
    QDateTime startedAt_;
    std::map<QString, Printer> printers_;
};

} // namespace tcpsrv
