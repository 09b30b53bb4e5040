// A shop's service day under the usual faults, at the lunch pace, against a
// real server: pads ordering, two network kitchen printers (one goes away
// and comes back, one runs out of paper for a while), the shop database
// restarted (PostgreSQL), the server killed outright and started again on
// its home. At the end it checks what reached the database and the paper,
// the server's memory and descriptors over the second half, and the error
// log, and exits 1 when a check fails.
//
//   tcpsrv_soak --engine sqlite|postgres [--minutes 30] [--pace 1] [--pads 32]
//               [--printers tcp|file] [--max-rss-growth-mb 2] [--seed N]
//               [--faults all|none] [--server-launcher "heaptrack -o FILE"]

#include "SoakPads.h"
#include "SoakPrinter.h"

#include "base/UserSettings.h"
#include "db/DbConnection.h"
#include "db/DbResult.h"
#include "db/SchemaScripts.h"
#include "support/ServerProcess.h"
#include "support/ShopDbTest.h"
#include "text/Big5.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <cstdio>
#include <thread>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

// The soak is built with the server, with the same sanitizers.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kServerUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__; with
// either, the RSS growth check below is only printed, not judged.
constexpr bool kServerUnderAddressSanitizer = true;
#else
constexpr bool kServerUnderAddressSanitizer = false;
#endif
#else
constexpr bool kServerUnderAddressSanitizer = false;
#endif

// Defaults match the usage line; any --printers value but "file" keeps network printers, and any
// --faults value but "none" keeps the faults.
struct Options {
    QString engine = QStringLiteral("sqlite");
    double minutes = 30;
    double pace = 1;
    int pads = 32;
    bool tcpPrinters = true;
    double maxRssGrowthMb = 2;
    uint32_t seed = 0;
    QStringList launcher; // the server runs through this (heaptrack -o FILE)
    bool faults = true;   // false: the load alone (a memory hunt)
};

// Flushes each line so a run watched through a pipe, or killed midway, shows its progress at once.
void say(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Reads flags in pairs from index 1, skipping the program name. An unknown flag, a number that
// does not parse or a missing value fails. For example "--pads 0" parses but is then rejected by
// the final range check.
bool parse(const QStringList& args, Options* o) {
    for (qsizetype i = 1; i < args.size(); i += 2) {
        const QString& a = args[i];
        const QString value = args.value(i + 1);
        bool ok = true;
        if (a == u"--engine")
            o->engine = value;
        else if (a == u"--minutes")
            o->minutes = value.toDouble(&ok);
        else if (a == u"--pace")
            o->pace = value.toDouble(&ok);
        else if (a == u"--pads")
            o->pads = value.toInt(&ok);
        else if (a == u"--printers")
            o->tcpPrinters = value != u"file";
        else if (a == u"--max-rss-growth-mb")
            o->maxRssGrowthMb = value.toDouble(&ok);
        else if (a == u"--seed")
            o->seed = value.toUInt(&ok);
        else if (a == u"--faults")
            o->faults = value != u"none";
        else if (a == u"--server-launcher")
            o->launcher = value.split(u' ', Qt::SkipEmptyParts);
        else
            return false;
        // args.value() returns an empty string past the end, so a last flag without its value
        // fails here.
        if (!ok || value.isEmpty()) return false;
    }
    return (o->engine == u"sqlite" || o->engine == u"postgres") && o->minutes > 0 && o->pace > 0 &&
           o->pads > 0;
}

// A fault and the time it lasted; error entries written within it (or in
// the grace after it) are the fault's.
struct Fault {
    // The fault's name as begin() and end() use it; the error log report groups entries under it.
    QString what;
    QDateTime from;
    // Stays invalid while the fault lasts; end() sets it, and the log check treats an open fault
    // as lasting until now.
    QDateTime to;
};

struct Sample {
    double atSeconds = 0;
    long rssKiB = 0;
    int fds = 0;
};

// Takes the number after "VmRSS:" in /proc/<pid>/status, in KiB. It gives -1 when the file cannot
// be opened or has no such line, as for a process that is gone.
long rssKiB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Counts the entries of /proc/<pid>/fd, one per open descriptor; an unreadable folder counts 0.
int openFds(qint64 pid) {
    return static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                .entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files | QDir::Dirs)
                                .size());
}

// Prints a PASS or FAIL line per check and remembers whether any failed, which sets the exit code.
class Checks {
public:
    void check(bool ok, const QString& what) {
        say(QStringLiteral("%1 %2").arg(ok ? QStringLiteral("PASS") : QStringLiteral("FAIL"), what));
        failed_ = failed_ || !ok;
    }
    bool failed() const { return failed_; }

private:
    bool failed_ = false;
};

// One error-log record: its time and the label of the routine.
struct ErrorRecord {
    QDateTime when;
    QString label;
    QString text;
};

// Finds each entry header, whose time and routine label are captured. The entry text runs from its
// header to the next header or the end, whitespace-simplified and cut to 300 characters.
QList<ErrorRecord> errorRecords(const QByteArray& bytes) {
    QList<ErrorRecord> out;
    const QString all = fromBig5(bytes);
    static const QRegularExpression head(QStringLiteral(
        "\\*\\*記錄時間 - (\\d\\d/\\d\\d/\\d\\d, \\d\\d:\\d\\d:\\d\\d) \\r?\\n處理程序: \\(([^)]*)\\)"));
    auto it = head.globalMatch(all);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QDateTime when = QDateTime::fromString(m.captured(1), QStringLiteral("yy/MM/dd, HH:mm:ss"));
        // Two-digit years parse a century back, so whole centuries are added to land within 50
        // years of now. A year parsed 100 years behind gives (100+50)/100 = 1 century, one 40
        // years behind gives 90/100 = 0.
        when = when.addYears(100 * ((QDate::currentDate().year() - when.date().year() + 50) / 100));
        const qsizetype end = all.indexOf(QStringLiteral("**記錄時間"), m.capturedEnd());
        out.append(
            {when, m.captured(2),
             all.mid(m.capturedStart(), end < 0 ? -1 : end - m.capturedStart()).simplified().left(300)});
    }
    return out;
}

// A ticket as it reached a printer: its number and the dishes on it.
struct Ticket {
    QString printer;
    // Four digits, longer from 10000 on; stays empty when neither ticket marker is in the job.
    QString number; // "0007"; empty when the job is no kitchen ticket
    bool reprint = false;
    bool resent = false; // carries the line a job sent again after a stop puts on top
    QStringList dishes;
    // Starts as the whole job; with the resent line removed, a resent copy compares equal to the
    // plain copy of the same ticket.
    QByteArray bytes; // without that line
};

// Splits nothing: each job given is one Ticket, with its number read after the first marker and
// every dish code found anywhere in its bytes.
QList<Ticket> tickets(const QString& printer, const QList<QByteArray>& jobs) {
    static const QByteArray fresh = toBig5(QStringLiteral("出菜單-"));
    static const QByteArray again = toBig5(QStringLiteral("補印單-"));
    static const QRegularExpression dish(QStringLiteral("k\\d{7}[a-c]"));
    // Normal size, the line, CR LF: what a job that may already be on paper
    // carries when it goes out again.
    static const QByteArray resentLine = QByteArray("\x1b!\x00\x1c!\x00", 6) +
                                         toBig5(QStringLiteral("**重送 可能已出單**")) +
                                         QByteArrayLiteral("\r\n");
    QList<Ticket> out;
    for (const QByteArray& job : jobs) {
        // The resent flag comes from the raw job, before the line is stripped from bytes.
        Ticket t{printer, {}, false, job.contains(resentLine), {}, job};
        t.bytes.replace(resentLine, QByteArray());
        // The new-ticket marker wins; the reprint marker is looked for only when it is absent, and
        // reprint is set only if found.
        qsizetype at = job.indexOf(fresh);
        qsizetype length = fresh.size();
        if (at < 0) {
            at = job.indexOf(again);
            length = again.size();
            t.reprint = at >= 0;
        }
        if (at >= 0) {
            // Four digits, more from 10000 on.
            qsizetype end = at + length;
            // Reads digits up to the first non-digit, so "0007" followed by a line end gives
            // "0007".
            while (end < job.size() && job[end] >= '0' && job[end] <= '9')
                ++end;
            t.number = QString::fromLatin1(job.mid(at + length, end - at - length));
        }
        // Dish codes are plain ASCII, so reading the bytes as Latin-1 keeps their positions and
        // text.
        auto it = dish.globalMatch(QString::fromLatin1(job));
        while (it.hasNext())
            t.dishes << it.next().captured();
        out << t;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    if (!parse(app.arguments(), &o)) {
        std::fprintf(stderr,
                     "usage: tcpsrv_soak --engine sqlite|postgres [--minutes M] [--pace F] [--pads N] "
                     "[--printers tcp|file] [--max-rss-growth-mb MB] [--seed N] [--faults all|none] "
                     "[--server-launcher CMD]\n");
        // Exit code 2 means the soak could not run; 1 means it ran and a check failed.
        return 2;
    }
    // A random seed in [1, 2^30) when none is given; it is printed in the header so a run can be
    // repeated with --seed.
    if (o.seed == 0) o.seed = QRandomGenerator::global()->bounded(1u, 1u << 30);
    const bool postgres = o.engine == u"postgres";
    const double runSeconds = o.minutes * 60;
    say(QStringLiteral("# soak: %1, %2 minutes, %3 pads at %4 x the lunch pace, %5 printers, seed %6")
            .arg(o.engine)
            .arg(o.minutes)
            .arg(o.pads)
            .arg(o.pace)
            .arg(o.tcpPrinters ? QStringLiteral("network") : QStringLiteral("file"))
            .arg(o.seed));

    ServerProcess server;
    server.setOutputFile(server.home() + QStringLiteral("/stdout.txt"));
    if (!o.launcher.isEmpty()) server.setLauncher(o.launcher);
    // For SQLite this is the file the checks open afterwards; only the PostgreSQL shop is written
    // into the server's ini.
    QString shop =
        QStringLiteral("Provider=SQLite;Data Source=") + server.home() + QStringLiteral("/shop.db");
    if (postgres) {
        QString why;
        // The database restart fault needs pg_ctl, so a PostgreSQL run without it stops here.
        if (!PostgresControl::available()) {
            say(QStringLiteral("TCPSRV_TEST_PG_CTL is not set: the database cannot be restarted"));
            return 2;
        }
        if (!freshPostgresShop(QStringLiteral("tcpsrv_soak_pg"), &shop, &why)) {
            say(QStringLiteral("no PostgreSQL shop: ") + why);
            return 2;
        }
        DbConnection db;
        OpError error;
        if (!db.open(shop, &error) || !runSqlScript(db, demoShopScript(), &error)) {
            say(QStringLiteral("cannot fill the shop: ") + error.description);
            return 2;
        }
        server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNT"), shop);
        server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"), shop);
    }
    // In network mode each listens on its own port and records jobs; in file mode the server
    // writes LPT1.out and LPT2.out in its home.
    soak::SoakPrinter hot, cold; // the hot kitchen's printer and the cold kitchen's
    if (o.tcpPrinters) {
        if (!hot.start() || !cold.start()) {
            say(QStringLiteral("cannot open the printers' ports"));
            return 2;
        }
        server.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT1"),
                      QStringLiteral("tcp://127.0.0.1:%1").arg(hot.port()));
        server.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT2"),
                      QStringLiteral("tcp://127.0.0.1:%1").arg(cold.port()));
    } else {
        server.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT1"),
                      QStringLiteral("file://") + server.home() + QStringLiteral("/LPT1.out"));
        server.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT2"),
                      QStringLiteral("file://") + server.home() + QStringLiteral("/LPT2.out"));
    }
    UserSettings store(server.configHome() + QStringLiteral("/tcpsrv/user-settings.ini"));
    // Kitchen tickets go to LPT1 and the other list to LPT2; the save results are not checked.
    for (const auto& [key, value] : {std::pair{"KPrinterType", "LPT1"}, std::pair{"KPrintList", "Y"},
                                     std::pair{"BPrinterType", "LPT2"}, std::pair{"BPrintList", "Y"}})
        store.save(QStringLiteral("ZE3"), QStringLiteral("KP"), QString::fromLatin1(key),
                   QString::fromLatin1(value));
    if (!server.start()) {
        say(QStringLiteral("the server did not start: ") + server.output() + server.errors());
        return 2;
    }

    // The faults, all in the first half, so the second half shows where
    // memory goes under a steady load.
    QList<Fault> faults;
    PostgresControl pgCtl;
    soak::PadSettings padSettings;
    padSettings.port = server.port();
    padSettings.pads = o.pads;
    padSettings.pace = o.pace;
    padSettings.seed = o.seed;
    QElapsedTimer clock;
    clock.start();
    // Pads stop on an absolute steady_clock deadline in nanoseconds, independent of the
    // QElapsedTimer that paces the faults here.
    const auto steadyNs = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    padSettings.endNs = steadyNs() + static_cast<int64_t>(runSeconds * 1e9);
    soak::SoakPads pads(padSettings);
    // The pads run on their own thread while this thread fires the faults and samples memory;
    // join() waits for them after the loop.
    std::thread padThread([&] { pads.run(); });

    struct Step {
        double at; // fraction of the run
        QString what;
        std::function<void()> act;
        bool done = false;
    };
    // begin() opens a fault at the current time; end() closes every still-open fault of that name.
    const auto begin = [&](const QString& what) { faults.append({what, QDateTime::currentDateTime(), {}}); };
    const auto end = [&](const QString& what) {
        for (Fault& f : faults)
            if (f.what == what && !f.to.isValid()) f.to = QDateTime::currentDateTime();
    };
    bool pgRestarting = false;
    int kills = 0;
    QList<Step> steps;
    // Printer faults need the network printers. Steps fire at fractions of the run, so in a
    // 30-minute run the hot printer is away from 180 s to 324 s.
    if (o.tcpPrinters && o.faults) {
        steps.append({0.10, QStringLiteral("hot kitchen's printer goes away"), [&] {
                          begin(QStringLiteral("hot kitchen's printer away"));
                          hot.goAway();
                      }});
        steps.append({0.18, QStringLiteral("hot kitchen's printer is back"), [&] {
                          hot.comeBack();
                          end(QStringLiteral("hot kitchen's printer away"));
                      }});
        steps.append({0.20, QStringLiteral("cold kitchen's printer out of paper"), [&] {
                          begin(QStringLiteral("cold kitchen's printer paper out"));
                          cold.setPaperOut(true);
                      }});
        steps.append({0.28, QStringLiteral("cold kitchen's printer has paper again"), [&] {
                          cold.setPaperOut(false);
                          end(QStringLiteral("cold kitchen's printer paper out"));
                      }});
    }
    if (postgres && o.faults)
        steps.append({0.30, QStringLiteral("PostgreSQL restarts (pg_ctl restart -m fast)"), [&] {
                          begin(QStringLiteral("database restart"));
                          pgCtl.begin(QStringLiteral("restart -m fast"));
                          pgRestarting = true;
                      }});
    if (o.faults)
        steps.append({0.38, QStringLiteral("the server is killed (SIGKILL) and started again"), [&] {
                          begin(QStringLiteral("server killed"));
                          server.process().kill();
                          server.process().waitForFinished(10000);
                          ++kills;
                          if (!server.start()) say(QStringLiteral("the server did not start again"));
                          end(QStringLiteral("server killed"));
                      }});

    QList<Sample> samples;
    qint64 nextSampleMs = 0;
    int serverStarts = 1;
    // Polls every 100 ms, so a step or sample may fire up to that much after its time.
    while (clock.elapsed() < runSeconds * 1000) {
        for (Step& s : steps) {
            // Each step fires once, the first time elapsed time passes its fraction; several due
            // steps fire in list order in one pass.
            if (!s.done && clock.elapsed() >= s.at * runSeconds * 1000) {
                say(QStringLiteral("%1 s: %2").arg(clock.elapsed() / 1000).arg(s.what));
                s.act();
                s.done = true;
                // Counted alongside kills, so the final check compares them; whether the restart
                // worked shows from the process state.
                if (s.what.contains(u"killed")) ++serverStarts;
            }
        }
        if (pgRestarting && pgCtl.finished()) {
            const QString result = pgCtl.result();
            say(QStringLiteral("%1 s: PostgreSQL is back%2")
                    .arg(clock.elapsed() / 1000)
                    .arg(result.isEmpty() ? QString() : QStringLiteral(" (") + result + u')'));
            end(QStringLiteral("database restart"));
            pgRestarting = false;
        }
        // A sample every 10 s from 0 s; every sixth is printed (samples 1, 7, 13, ...), about once
        // a minute.
        if (clock.elapsed() >= nextSampleMs) {
            const qint64 pid = server.process().processId();
            samples.append({clock.elapsed() / 1000.0, rssKiB(pid), openFds(pid)});
            // Told as it is taken too, for a run watched or cut short.
            if (samples.size() % 6 == 1)
                say(QStringLiteral("%1 s: RSS %2 KiB, %3 open descriptors")
                        .arg(clock.elapsed() / 1000)
                        .arg(samples.last().rssKiB)
                        .arg(samples.last().fds));
            nextSampleMs += 10000;
        }
        QThread::msleep(100);
    }
    // A last sample at the very end, which the growth check compares against the half-time sample.
    const qint64 pid = server.process().processId();
    samples.append({clock.elapsed() / 1000.0, rssKiB(pid), openFds(pid)});
    padThread.join();
    say(QStringLiteral("%1 s: pads stopped").arg(clock.elapsed() / 1000));

    Checks checks;
    DbConnection db;
    OpError error;
    if (!db.open(shop, &error)) {
        say(QStringLiteral("cannot open the shop database: ") + error.description);
        return 1;
    }
    // Every job printed once the printers are back: the queue drains.
    QElapsedTimer drain;
    drain.start();
    qint64 waiting = -1;
    // The drain wait is at least 300 s and otherwise as long as the run, so a 2-minute run waits
    // up to 300 s.
    const qint64 drainLimitMs = static_cast<qint64>(std::max(300.0, runSeconds) * 1000);
    for (;;) {
        DbResult r = db.execute(
            QStringLiteral("SELECT COUNT(*) FROM PRINTJOB WHERE JobState IN ('queued', 'printing')"));
        // A failed query gives -1, which never ends the wait early, so the loop runs until the
        // limit.
        waiting = r.next() ? r.value(0).toLongLong() : -1;
        if (waiting == 0 || drain.elapsed() > drainLimitMs) break;
        QThread::msleep(500);
    }
    say(QStringLiteral("%1 s: print queue %2 after %3 s")
            .arg(clock.elapsed() / 1000)
            .arg(waiting == 0 ? QStringLiteral("empty") : QStringLiteral("still holds %1 jobs").arg(waiting))
            .arg(drain.elapsed() / 1000));
    checks.check(waiting == 0, QStringLiteral("no job left queued once the printers are back"));
    {
        // Any state other than done counts, failed and cancelled jobs included.
        DbResult r =
            db.execute(QStringLiteral("SELECT COUNT(*) FROM PRINTJOB WHERE JobState NOT IN ('done')"));
        const qint64 notDone = r.next() ? r.value(0).toLongLong() : -1;
        checks.check(notDone == 0, QStringLiteral("every job printed (%1 failed or cancelled)").arg(notDone));
    }

    // What the database holds: the original line of each dish and its return lines.
    QHash<QString, int> ordered, returned;
    {
        // Rows marked D are return lines; all others count as the dish's original order line.
        DbResult r = db.execute(QStringLiteral("SELECT ItemName, DelMark FROM ORDERI"));
        while (r.next())
            (r.text(1) == u"D" ? returned : ordered)[r.text(0)] += 1;
        if (!r.ok()) say(QStringLiteral("reading the items: ") + r.error().description);
    }
    const std::vector<soak::OrderRecord> orders = pads.orders();
    const std::vector<soak::ReturnRecord> returns = pads.returns();
    const soak::PadTally tally = pads.tally();
    // Orders acknowledged without failure must be stored exactly once; refused ones not at all;
    // unanswered ones at most once, since the server may have stored them before the answer was
    // lost.
    int kept = 0, refused = 0, unknown = 0, lost = 0, doubled = 0, refusedStored = 0, unknownTwice = 0;
    for (const soak::OrderRecord& order : orders) {
        for (const QString& dish : order.dishes) {
            const int n = ordered.value(dish);
            if (order.acknowledged && !order.refused) {
                lost += n == 0 ? 1 : 0;
                doubled += n > 1 ? 1 : 0;
            } else if (order.refused) {
                refusedStored += n > 0 ? 1 : 0;
            } else {
                unknownTwice += n > 1 ? 1 : 0;
            }
        }
        if (order.acknowledged && !order.refused)
            ++kept;
        else if (order.refused)
            ++refused;
        else
            ++unknown;
    }
    say(QStringLiteral("orders: %1 sent, %2 acknowledged without failure, %3 refused after the "
                       "acknowledgement, %4 without an acknowledgement")
            .arg(orders.size())
            .arg(kept)
            .arg(refused)
            .arg(unknown));
    checks.check(kept > 0, QStringLiteral("orders were taken"));
    checks.check(lost == 0 && doubled == 0,
                 QStringLiteral("every acknowledged order without a failure envelope stored exactly once "
                                "(%1 items lost, %2 doubled)")
                     .arg(lost)
                     .arg(doubled));
    checks.check(
        refusedStored == 0,
        QStringLiteral("no order with a failure envelope stored (%1 items stored)").arg(refusedStored));
    checks.check(unknownTwice == 0,
                 QStringLiteral("no unanswered order stored twice (%1 items)").arg(unknownTwice));
    // Same rules for returns: acknowledged means exactly one return line, refused means none,
    // unanswered means at most one.
    int returnsKept = 0, returnsLost = 0, returnsWrong = 0;
    for (const soak::ReturnRecord& r : returns) {
        const int n = returned.value(r.dish);
        if (r.acknowledged && !r.refused) {
            ++returnsKept;
            returnsLost += n != 1 ? 1 : 0;
        } else if (r.refused) {
            returnsWrong += n != 0 ? 1 : 0;
        } else {
            returnsWrong += n > 1 ? 1 : 0;
        }
    }
    checks.check(returnsLost == 0 && returnsWrong == 0,
                 QStringLiteral("returns: %1 acknowledged without failure, each stored once (%2 not, %3 "
                                "refused or unanswered ones stored)")
                     .arg(returnsKept)
                     .arg(returnsLost)
                     .arg(returnsWrong));

    // The paper: each stored dish on exactly one new ticket, plus one per
    // return line; a ticket number taken by one ticket only; the same ticket
    // twice only where a job was cut by the kill.
    // A job that carries a ticket counts when it reached its end (the cut
    // after the last line); one that stopped before (the printer went away,
    // the server was killed) was cut. Jobs without a ticket number are left
    // out.
    QList<Ticket> printed;
    // In network mode this starts from the jobs the printers themselves saw cut off.
    int cut = 0;
    const QByteArray cutBytes = QByteArrayLiteral("\x1b\x69\x01");
    for (const auto& [name, printer] :
         {std::pair{QStringLiteral("LPT1"), &hot}, std::pair{QStringLiteral("LPT2"), &cold}}) {
        QList<QByteArray> jobs;
        if (o.tcpPrinters) {
            for (const soak::SoakPrinter::Job& job : printer->jobs())
                jobs << job.bytes;
            cut += printer->cutJobs();
        } else {
            QFile f(server.home() + u'/' + name + QStringLiteral(".out"));
            const QByteArray all = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            qsizetype from = 0;
            // Each job runs up to and including the cut sequence; bytes after the last cut form no
            // job.
            for (qsizetype at; (at = all.indexOf(cutBytes, from)) >= 0; from = at + cutBytes.size())
                jobs << all.mid(from, at + cutBytes.size() - from);
        }
        for (const Ticket& t : tickets(name, jobs)) {
            // Jobs with no ticket number are not kitchen tickets and are left out of every count.
            if (t.number.isEmpty()) continue;
            // A ticket counts as printed only if it reached the cut; anything shorter was broken
            // off by a fault.
            if (t.bytes.endsWith(cutBytes))
                printed << t;
            else
                ++cut;
        }
    }
    QHash<QString, QSet<QString>> ticketsOfDish; // dish -> "LPT1/0007"
    QHash<QString, QList<QByteArray>> byNumber;  // "LPT1/0007" -> the jobs that carried it
    int zeroNumbers = 0, reprintsComposed = 0;
    QHash<QString, int> plainCopies; // "LPT1/0007" -> copies without the resent line
    for (const Ticket& t : printed) {
        if (t.number.isEmpty()) continue;
        // Reprints are only counted; the check below expects none.
        if (t.reprint) {
            ++reprintsComposed;
            continue;
        }
        if (t.number == u"0000") ++zeroNumbers;
        const QString key = t.printer + u'/' + t.number;
        byNumber[key] << t.bytes;
        // Counts copies without the resent line; more than one per key means a repeat printed
        // unmarked.
        if (!t.resent) ++plainCopies[key];
        for (const QString& dish : t.dishes)
            ticketsOfDish[dish].insert(key);
    }
    int numberTwice = 0, printedAgain = 0, againUnmarked = 0;
    for (auto it = plainCopies.begin(); it != plainCopies.end(); ++it)
        againUnmarked += std::max(0, it.value() - 1);
    // Distinct byte contents per printer and number. For jobs A, A and B under one key, distinct
    // is 2, so numberTwice grows by one (unless the number is 0000) and printedAgain by one.
    for (auto it = byNumber.begin(); it != byNumber.end(); ++it) {
        const QSet<QByteArray> distinct(it.value().begin(), it.value().end());
        if (distinct.size() > 1 && !it.key().endsWith(u"/0000")) ++numberTwice;
        printedAgain += static_cast<int>(it.value().size() - distinct.size());
    }
    int dishesOff = 0;
    QStringList firstOff;
    // Only names starting with k are pads' dishes. A dish returned once must appear on 1 + 1 = 2
    // distinct tickets; identical copies of one ticket count once.
    for (auto it = ordered.begin(); it != ordered.end(); ++it) {
        if (!it.key().startsWith(u'k')) continue;
        const int want = 1 + returned.value(it.key());
        const int got = static_cast<int>(ticketsOfDish.value(it.key()).size());
        if (got != want) {
            ++dishesOff;
            if (firstOff.size() < 10)
                firstOff << QStringLiteral("%1 on %2 tickets, %3 expected").arg(it.key()).arg(got).arg(want);
        }
    }
    // Catches dishes found on paper that never reached the database.
    for (auto it = ticketsOfDish.begin(); it != ticketsOfDish.end(); ++it)
        if (!ordered.contains(it.key())) {
            ++dishesOff;
            if (firstOff.size() < 10) firstOff << it.key() + QStringLiteral(" printed but not stored");
        }
    say(QStringLiteral("tickets: %1 printed (%2 jobs cut by the faults, %3 printed again whole after a cut, "
                       "%4 reprints composed, %5 numbered 0000)")
            .arg(printed.size())
            .arg(cut)
            .arg(printedAgain)
            .arg(reprintsComposed)
            .arg(zeroNumbers));
    checks.check(dishesOff == 0,
                 QStringLiteral("every stored dish on exactly one new ticket, and one more per return "
                                "(%1 not: %2)")
                     .arg(dishesOff)
                     .arg(firstOff.join(QStringLiteral("; "))));
    checks.check(numberTwice == 0,
                 QStringLiteral("no ticket number above 0 on two different tickets (%1)").arg(numberTwice));
    // Nothing here asks for a reprint: an order or a return that shares its
    // second with another write on its table is still a ticket of its own.
    checks.check(reprintsComposed == 0,
                 QStringLiteral("no ticket composed as a reprint (%1)").arg(reprintsComposed));
    // Allows each kill up to two whole repeats, plus one per cut job.
    checks.check(
        printedAgain <= 2 * kills + cut,
        QStringLiteral("a ticket printed again only after a job was cut (%1 again, %2 cut, %3 kills)")
            .arg(printedAgain)
            .arg(cut)
            .arg(kills));
    checks.check(againUnmarked == 0,
                 QStringLiteral("every ticket printed again says it may already be on paper (%1 do not)")
                     .arg(againUnmarked));
    QStringList failures;
    for (auto it = tally.failures.begin(); it != tally.failures.end(); ++it)
        failures << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
    say(QStringLiteral("requests: %1, %2 sessions, %3 cut by the kill; answered with a failure code: %4")
            .arg(tally.requests)
            .arg(tally.reconnects)
            .arg(tally.lostSessions)
            .arg(failures.isEmpty() ? QStringLiteral("none") : failures.join(QStringLiteral(", "))));
    checks.check(tally.hung == 0, QStringLiteral("no request unanswered for 60 s (%1)").arg(tally.hung));

    // Memory and descriptors, every 10 s; growth over the second half (the
    // faults are all in the first).
    say(QStringLiteral("samples (s, RSS KiB, open fds):"));
    // Packs samples onto lines of roughly 100 characters.
    QString line;
    for (const Sample& s : samples) {
        line += QStringLiteral(" %1:%2/%3").arg(s.atSeconds, 0, 'f', 0).arg(s.rssKiB).arg(s.fds);
        if (line.size() > 100) {
            say(line);
            line.clear();
        }
    }
    if (!line.isEmpty()) say(line);
    // The first sample at or after half the run time; the checks below measure growth from it to
    // the last sample.
    const Sample* half = nullptr;
    for (const Sample& s : samples)
        if (!half && s.atSeconds >= runSeconds / 2) half = &s;
    if (half) {
        const Sample& last = samples.last();
        const double growthMb = (last.rssKiB - half->rssKiB) / 1024.0;
        const QString rss =
            QStringLiteral("RSS growth over the second half %1 MB (from %2 to %3 KiB; limit %4 MB)")
                .arg(growthMb, 0, 'f', 2)
                .arg(half->rssKiB)
                .arg(last.rssKiB)
                .arg(o.maxRssGrowthMb);
        // AddressSanitizer keeps freed memory in quarantine (256 MB) and its
        // own bookkeeping: the server's resident size says nothing then.
        if (kServerUnderAddressSanitizer)
            say(QStringLiteral("INFO ") + rss + QStringLiteral(" - not judged under AddressSanitizer"));
        else
            checks.check(growthMb <= o.maxRssGrowthMb, rss);
        // Allows four more open descriptors at the end than at half time.
        checks.check(
            last.fds - half->fds <= 4,
            QStringLiteral("open descriptors over the second half: %1 -> %2").arg(half->fds).arg(last.fds));
    }

    // The error log: each entry written while a fault lasted, or in the
    // minute after it (a printer's alert comes after PrintAlertSeconds, its
    // all-clear after the next retry).
    const QList<ErrorRecord> errors = errorRecords(server.homeFile(QStringLiteral("tcpsrv.ERR")));
    QHash<QString, int> explained;
    QStringList unexplained;
    for (const ErrorRecord& e : errors) {
        QString cause;
        for (const Fault& f : faults) {
            // The window runs from 1 s before the fault to 60 s after its end, or after now if
            // still open; when windows overlap, the last fault in the list names the cause.
            const QDateTime to = (f.to.isValid() ? f.to : QDateTime::currentDateTime()).addSecs(60);
            if (e.when >= f.from.addSecs(-1) && e.when <= to) cause = f.what;
        }
        if (cause.isEmpty())
            unexplained << e.text;
        else
            explained[cause + u'/' + e.label] += 1;
    }
    for (auto it = explained.begin(); it != explained.end(); ++it)
        say(QStringLiteral("  error entries while %1: %2").arg(it.key()).arg(it.value()));
    // Prints at most ten unexplained entries; the check still counts them all.
    for (const QString& e : unexplained.mid(0, 10))
        say(QStringLiteral("  unexplained: ") + e);
    checks.check(unexplained.isEmpty(),
                 QStringLiteral("the error log holds only entries the faults explain (%1 entries, %2 not)")
                     .arg(errors.size())
                     .arg(unexplained.size()));
    // The kill step, when it ran, raised both counters, so the live process state carries most of
    // this check.
    checks.check(server.process().state() == QProcess::Running && serverStarts == kills + 1,
                 QStringLiteral("the server ran to the end (%1 kills)").arg(kills));
    const bool stopped = server.stop();
    // Runs after the checks so a stop that fails shows as its own FAIL line.
    checks.check(stopped, QStringLiteral("the server stopped cleanly"));
    say(checks.failed() ? QStringLiteral("soak FAILED") : QStringLiteral("soak passed"));
    return checks.failed() ? 1 : 0;
}
