/*
 * Keeps retry state for each printer in a map keyed by the name it is given. For each attempt the
 * spooler calls mayTry, then attemptStarted, then delivered, or failed followed by retryLater or
 * gaveUp. The retry window runs from whichever is latest: the job's queue time, start(), or the
 * moment it reached the head.
 */
#include "printing/spool/PrintRetryPolicy.h"

#include "db/PrintJobTable.h"

#include <algorithm>

namespace tcpsrv {

PrintRetryPolicy::PrintRetryPolicy(Settings settings, Clock clock)
    : settings_(settings), clock_(std::move(clock)) {}

void PrintRetryPolicy::start() {
    startedAt_ = clock_();
}

bool PrintRetryPolicy::alertDue(const QString& printer, const PrintJob& head) {
    // operator[] creates the entry on first use.
    Printer& p = printers_[printer];
    if (!p.failing || p.alerted || !head.queued.isValid()) return false;
    // With alertSeconds at 20, a head queued 25 s ago raises the alert once. alerted stays set
    // until delivered() clears it.
    if (head.queued.msecsTo(clock_()) < static_cast<qint64>(settings_.alertSeconds * 1000.0)) return false;
    p.alerted = true;
    return true;
}

bool PrintRetryPolicy::mayTry(const QString& printer, qint64 headId) {
    Printer& p = printers_[printer];
    // A different head restarts the backoff at firstRetryMs, with no pause pending.
    if (p.jobId != headId) {
        p.jobId = headId;
        p.headSince = clock_();
        p.pauseMs = settings_.firstRetryMs;
        p.nextAttempt = QDateTime();
    }
    return !p.nextAttempt.isValid() || clock_() >= p.nextAttempt;
}

void PrintRetryPolicy::attemptStarted(const QString& printer) {
    printers_[printer].nextAttempt = QDateTime();
}

PrintRetryPolicy::Recovery PrintRetryPolicy::delivered(const QString& printer) {
    Printer& p = printers_[printer];
    const Recovery recovery{p.failing, p.alerted};
    p.failing = false;
    p.alerted = false;
    p.lastError.clear();
    p.jobId = 0;
    return recovery;
}

bool PrintRetryPolicy::failed(const QString& printer, const QString& error) {
    Printer& p = printers_[printer];
    const bool first = !p.failing;
    p.failing = true;
    p.lastError = error;
    return first;
}

bool PrintRetryPolicy::retryTimeIsUp(const QString& printer, const PrintJob& job,
                                     const QDateTime& failedAt) const {
    // Suppose the job was queued at minute 0, start() ran at minute 5 and the job reached the head
    // at minute 12. With retryMinutes at 30, a failure at minute 42 or later ends it.
    QDateTime windowStart = std::max(job.queued, startedAt_);
    const auto it = printers_.find(printer);
    if (it != printers_.end() && it->second.jobId == job.id && it->second.headSince.isValid())
        windowStart = std::max(windowStart, it->second.headSince);
    return windowStart.msecsTo(failedAt) >= static_cast<qint64>(settings_.retryMinutes * 60000.0);
}

void PrintRetryPolicy::retryLater(const QString& printer, const QDateTime& failedAt) {
    Printer& p = printers_[printer];
    // The current pause is used first and then doubled, up to the longest: 1000, 2000, 4000 and so
    // on, until 30000.
    p.nextAttempt = failedAt.addMSecs(p.pauseMs);
    p.pauseMs = std::min(p.pauseMs * 2, settings_.longestRetryMs);
}

void PrintRetryPolicy::gaveUp(const QString& printer) {
    Printer& p = printers_[printer];
    p.jobId = 0;
    p.nextAttempt = QDateTime();
}

QString PrintRetryPolicy::lastError(const QString& printer) const {
    const auto it = printers_.find(printer);
    return it == printers_.end() ? QString() : it->second.lastError;
}

int PrintRetryPolicy::msUntilDue(int limitMs) const {
    qint64 waitMs = limitMs;
    const QDateTime now = clock_();
    for (const auto& [key, p] : printers_)
        if (p.nextAttempt.isValid() && p.jobId != 0)
            waitMs = std::min<qint64>(waitMs, std::max<qint64>(10, now.msecsTo(p.nextAttempt)));
    return static_cast<int>(waitMs);
}

} // namespace tcpsrv
