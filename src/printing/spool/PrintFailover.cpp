/*
 * Decides, for each printer, whether its jobs stay with it or go down its backup chain, using only
 * an injected clock. The spooler reports each attempt's start and failure, each delivery and each
 * probe result. It asks routeFor where a printer's jobs go, probeDue whether to look at a
 * passed-over printer, and msUntilDue when the next decision falls due. All state lives in one map
 * keyed by the upper-cased name.
 */
#include "printing/spool/PrintFailover.h"

#include <algorithm>

namespace tcpsrv {

PrintFailover::PrintFailover(BackupChains chains, Settings settings, Clock clock)
    : chains_(std::move(chains)), settings_(settings), clock_(std::move(clock)) {}

// The entry is created the first time a printer is mentioned, and its spelling is taken from
// printerSpelling only then.
PrintFailover::Printer& PrintFailover::printer(const QString& name) {
    Printer& p = printers_[name.toUpper()];
    if (p.name.isEmpty()) p.name = printerSpelling(name);
    return p;
}

void PrintFailover::attemptStarted(const QString& name) {
    printer(name).attemptAt = clock_();
}

void PrintFailover::attemptFailed(const QString& name) {
    Printer& p = printer(name);
    // The failing streak is dated from the start of the attempt that failed, so the attempt's own
    // time counts. With an attempt begun at 0 s that fails at 12 s, a 15 s failover falls due at
    // 15 s, not at 27 s.
    if (!p.downSince.isValid()) p.downSince = p.attemptAt.isValid() ? p.attemptAt : clock_();
}

bool PrintFailover::delivered(const QString& name) {
    Printer& p = printer(name);
    // The passed-over flag is read before it is cleared, so that the caller learns the printer is
    // back.
    const bool back = p.passedOver;
    p.downSince = QDateTime();
    p.passedOver = false;
    return back;
}

bool PrintFailover::failoverDue(const Printer& p) const {
    // The setting in seconds becomes milliseconds, so 15 gives 15000.
    return p.downSince.isValid() &&
           p.downSince.msecsTo(clock_()) >= static_cast<qint64>(settings_.failoverSeconds * 1000.0);
}

QString PrintFailover::routeFor(const QString& name, bool* startsNow) {
    if (startsNow) *startsNow = false;
    Printer& p = printer(name);
    // A printer with no backup is never passed over, whatever its streak.
    if (chains_.backupOf(name).isEmpty()) return p.name;
    if (!p.passedOver && failoverDue(p)) {
        p.passedOver = true;
        p.lastProbe = clock_(); // it has just failed: the first look waits a while
        if (startsNow) *startsNow = true;
    }
    if (!p.passedOver) return p.name;
    const QStringList chain = chains_.chainOf(name);
    // Index 0 is skipped, and the first entry after it that is not passed over takes the jobs.
    for (qsizetype i = 1; i < chain.size(); ++i)
        if (!isPassedOver(chain[i])) return chain[i];
    return p.name; // the whole chain is down: the jobs wait where they are
}

bool PrintFailover::isPassedOver(const QString& name) const {
    const auto it = printers_.find(name.toUpper());
    return it != printers_.end() && it->second.passedOver;
}

QStringList PrintFailover::passedOver() const {
    QStringList names;
    for (const auto& [key, p] : printers_)
        if (p.passedOver) names.append(p.name);
    return names;
}

bool PrintFailover::probeDue(const QString& name) {
    Printer& p = printer(name);
    // While a probe is under way no second one starts; probed() ends it.
    if (!p.passedOver || p.probing) return false;
    // With probeMs at 1000, a printer last looked at 400 ms ago is not due yet.
    if (p.lastProbe.isValid() && p.lastProbe.msecsTo(clock_()) < settings_.probeMs) return false;
    p.probing = true;
    return true;
}

bool PrintFailover::probed(const QString& name, bool ready) {
    Printer& p = printer(name);
    p.probing = false;
    // lastProbe is reset even when the printer is not ready, so the next look waits a full
    // probeMs.
    p.lastProbe = clock_();
    if (!ready || !p.passedOver) return false;
    p.passedOver = false;
    p.downSince = QDateTime();
    return true;
}

// A passed-over printer that is not being probed contributes the time left until its next probe. A
// printer in a failing streak that has a backup contributes the time left until failover; after 14
// s down with a 15 s failover, that is 1000 ms. An overdue time comes out negative and is raised
// to 10 ms.
int PrintFailover::msUntilDue(int limitMs) const {
    qint64 waitMs = limitMs;
    const QDateTime now = clock_();
    const qint64 failoverMs = static_cast<qint64>(settings_.failoverSeconds * 1000.0);
    for (const auto& [key, p] : printers_) {
        if (p.passedOver && !p.probing && p.lastProbe.isValid())
            waitMs = std::min(waitMs, p.lastProbe.msecsTo(now) >= settings_.probeMs
                                          ? 0
                                          : settings_.probeMs - p.lastProbe.msecsTo(now));
        else if (!p.passedOver && p.downSince.isValid() && !chains_.backupOf(key).isEmpty())
            waitMs = std::min(waitMs, failoverMs - p.downSince.msecsTo(now));
    }
    return static_cast<int>(std::max<qint64>(10, waitMs));
}

} // namespace tcpsrv
