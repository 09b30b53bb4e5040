#pragma once

#include "printing/spool/BackupChains.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>

namespace tcpsrv {

// Which printer takes a printer's jobs now, with no thread and no I/O.
// A printer with a backup that has not taken a job for the failover time
// (its attempts failing since the first of them began) is passed over: its
// waiting jobs, and new ones, go to the first printer after it in its chain
// that is taking jobs. While passed over it is probed now and then; the
// first probe that finds it ready, or a job it takes, makes it the target
// of its own jobs again. Printers are told apart by their name upper-cased.
class PrintFailover {
public:
    struct Settings {
        double failoverSeconds = 15; // INI [PARAM] "PrintFailoverSeconds"
        int probeMs = 1000;          // between looks at a printer passed over
    };
    using Clock = std::function<QDateTime()>;

    PrintFailover(BackupChains chains, Settings settings, Clock clock);

    const BackupChains& chains() const { return chains_; }

    // An attempt on the printer begins, and how it ended.
    void attemptStarted(const QString& printer);
    void attemptFailed(const QString& printer);
    // The printer took a job. True when it had been passed over: it is back.
    bool delivered(const QString& printer);

    // Where the printer's waiting jobs go now: the printer itself, or a
    // printer after it in its chain. A printer whose failover time is up
    // is passed over from this call on; *startsNow is then true, once.
    // With every printer after it passed over too, the jobs stay.
    QString routeFor(const QString& printer, bool* startsNow = nullptr);
    bool isPassedOver(const QString& printer) const;

    // The printers passed over, as the chains spell them.
    QStringList passedOver() const;
    // Whether the printer, passed over, is due for a look now; a look
    // under way counts until probed() says how it went.
    bool probeDue(const QString& printer);
    // The look found the printer ready (or not). True when it is back.
    bool probed(const QString& printer, bool ready);

    // How long until the next decision falls due (a failover time running
    // out, a probe): at most limitMs, at least 10 ms.
    int msUntilDue(int limitMs) const;

private:
    struct Printer {
        QString name;        // as spelled
        QDateTime attemptAt; // when the attempt under way began
        QDateTime downSince; // when the first failed attempt of the streak began; invalid while it prints
        bool passedOver = false;
        bool probing = false;
        QDateTime lastProbe;
    };
    Printer& printer(const QString& name);
    bool failoverDue(const Printer& p) const;

    const BackupChains chains_;
    const Settings settings_;
    const Clock clock_;
    std::map<QString, Printer> printers_;
};

} // namespace tcpsrv
