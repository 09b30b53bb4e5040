// The load driver: starts tcpsrv on temporary homes and measures it beside
// floors measured in the same run on the same machine, so every figure has
// something to be read against. See the README for `make bench`.
// Usage: tcpsrv_bench [--seconds S] [--pg CONNECTION-STRING] [--far-ms MS]
//                     [--only echo|hold|orderb|select|menu|screens|far]
// The far section's delay each way is --far-ms, else TCPSRV_BENCH_FAR_MS,
// else 5 ms; its PostgreSQL must listen on loopback.

#include "BenchServer.h"
#include "DelayProxy.h"
#include "EchoFloor.h"
#include "TicketWatcher.h"
#include "Wire.h"

#include "base/UserSettings.h"
#include "db/DbConnection.h"
#include "db/DbResult.h"
#include "db/Transaction.h"
#include "text/Big5.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <libpq-fe.h>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace bench;

namespace {

// The login sent first on every measured connection and the echo used for the round trips, each
// ending in ETX. The EchoFloor is given the replies to exactly these bytes.
const QByteArray kLogin = QByteArrayLiteral("QV35TCPCNT009416\x03");
const QByteArray kEcho = QByteArrayLiteral("QV35ECHOSV00\x03");

// Figures of one timed loop. A default-made value (all zero, ok false) is what the loops return
// when a connection fails or nothing was timed.
struct LoopResult {
    double perSecond = 0;
    double p50Us = 0;
    double p99Us = 0;
    double cpuUsPerTrip = 0; // CPU time of the serving process per round trip
    bool ok = false;
};

// Logs in on a fresh connection and, unless the request is the login itself, sends it as well. It
// returns what roundTrip left in reply after the last request, or empty when the connection fails.
// echoSection uses it to learn the exact bytes the floor must send back.
QByteArray ask(uint16_t port, const QByteArray& request) {
    const int fd = connectLoopback(port);
    QByteArray pending, reply;
    if (fd >= 0) {
        roundTrip(fd, &pending, kLogin, &reply);
        if (request != kLogin) roundTrip(fd, &pending, request, &reply);
        ::close(fd);
    }
    return reply;
}

// Logged-in connections driven together from one thread: every message
// that comes in goes to the handler with the connection's index and the time
// it was read.
class Terminals {
public:
    Terminals() = default;
    Terminals(const Terminals&) = delete;
    Terminals& operator=(const Terminals&) = delete;
    // Closes every socket that open made, including one whose login failed part way.
    ~Terminals() {
        for (const pollfd& p : polls_)
            ::close(p.fd);
    }

    // pending_ is sized for count connections before any connect, so each index has a framing
    // buffer. A refused connection or a failed login stops at once with false, and the terminals
    // opened so far are closed by the destructor. Each terminal's own buffer is passed to
    // roundTrip, so whatever it leaves there carries over into pump.
    bool open(uint16_t port, int count) {
        pending_.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const int fd = connectLoopback(port);
            if (fd < 0) return false;
            polls_.push_back({fd, POLLIN, 0});
            QByteArray reply;
            if (!roundTrip(fd, &pending_[static_cast<size_t>(i)], kLogin, &reply)) return false;
        }
        return true;
    }
    size_t size() const { return polls_.size(); }
    void send(size_t i, const QByteArray& bytes) { writeAll(polls_[i].fd, bytes); }
    // A connection whose further replies are of no interest.
    void stopReading(size_t i) { polls_[i].events = 0; }

    // One wait for input: 1 when messages were handled, 0 on a timeout, -1
    // when a connection was lost.
    int pump(int timeoutMs, const std::function<void(size_t, const QByteArray&, int64_t)>& onMessage) {
        // A poll error is reported the same way as a timeout.
        if (::poll(polls_.data(), polls_.size(), timeoutMs) <= 0) return 0;
        // One timestamp is taken per wakeup, so every message read in this pass shares it, even
        // when a terminal is read later in the pass.
        const int64_t now = nowNs();
        char buffer[65536];
        for (size_t i = 0; i < polls_.size(); ++i) {
            if (!(polls_[i].revents & POLLIN)) continue;
            const ssize_t n = ::recv(polls_[i].fd, buffer, sizeof buffer, 0);
            // A closed or failed connection ends the pass at once. Messages from later terminals
            // stay unread, and the callers then give up on the loop.
            if (n <= 0) return -1;
            pending_[i].append(buffer, n);
            // Hands on every complete message, ETX excluded, in arrival order and keeps a partial
            // tail. E.g. buffered bytes "A", ETX, "B" give the message "A" and keep "B".
            for (qsizetype etx; (etx = pending_[i].indexOf('\x03')) >= 0;) {
                const QByteArray message = pending_[i].left(etx);
                pending_[i].remove(0, etx + 1);
                onMessage(i, message, now);
            }
        }
        return 1;
    }

private:
    std::vector<pollfd> polls_;
    std::vector<QByteArray> pending_;
};

// Rate, latency percentiles and server CPU of the trips timed since start.
LoopResult summary(const std::vector<int64_t>& trips, int64_t start, double serverCpuSeconds) {
    LoopResult result;
    const double elapsed = static_cast<double>(nowNs() - start) / 1e9;
    result.perSecond = static_cast<double>(trips.size()) / elapsed;
    result.p50Us = percentile(trips, 0.50) / 1e3;
    result.p99Us = percentile(trips, 0.99) / 1e3;
    result.cpuUsPerTrip = trips.empty() ? 0 : serverCpuSeconds * 1e6 / static_cast<double>(trips.size());
    result.ok = !trips.empty();
    return result;
}

// Closed loop: terminals 0 to echoing - 1 each send ECHOSV again as soon as
// its reply is in, for `seconds`, or, with a request given, from sending it
// on terminal `echoing` until its reply is in (*reply, and its time in
// *tookSeconds). Replies still on their way at the end are read, so the
// terminals are clean for the next loop.
LoopResult echoes(Terminals& terminals, qint64 servingPid, size_t echoing, double seconds,
                  const QByteArray& request = {}, QByteArray* reply = nullptr,
                  double* tookSeconds = nullptr) {
    // The statement's terminal is the first index past the echoing ones. E.g. with 31 echoing,
    // terminals 0 to 30 echo and the statement goes on terminal 31.
    const size_t holder = echoing;
    std::vector<int64_t> sentAt(terminals.size());
    std::vector<int64_t> latencies;
    // Room for about a million samples up front, so the timed loop seldom reallocates.
    latencies.reserve(1 << 20);
    const double cpuBefore = cpuSeconds(servingPid);
    const int64_t start = nowNs();
    const int64_t end = start + static_cast<int64_t>(seconds * 1e9);
    // With no request, or with no terminal at that index, this is the plain echo loop that runs
    // until the deadline.
    const bool waiting = !request.isEmpty() && holder < terminals.size();
    // The statement goes out before any echo, so the echoes run while the server is handling it.
    if (waiting) terminals.send(holder, request);
    for (size_t i = 0; i < echoing; ++i) {
        sentAt[i] = nowNs();
        terminals.send(i, kEcho);
    }
    // Counts requests sent and not yet answered. The loop ends only at zero, so every reply still
    // in flight is read and the terminals are clean for the next call.
    size_t outstanding = echoing + (waiting ? 1 : 0);
    bool stopping = false;
    while (outstanding > 0) {
        // A 30 s silence or a lost connection abandons the loop and returns an empty result.
        const int pumped = terminals.pump(30000, [&](size_t i, const QByteArray& message, int64_t at) {
            --outstanding;
            // In waiting mode the statement's reply sets stopping, and each echo terminal stops
            // after its next reply. The deadline is not used then, which is why holdSection passes
            // 0 seconds.
            if (waiting && i == holder) {
                if (reply) *reply = message;
                if (tookSeconds) *tookSeconds = static_cast<double>(at - start) / 1e9;
                stopping = true;
                return;
            }
            latencies.push_back(at - sentAt[i]);
            // Without a request, the first reply at or after end sets stopping. Every other
            // terminal then completes the one trip it has in flight and is not sent again.
            if (!waiting && at >= end) stopping = true;
            if (stopping) return;
            ++outstanding;
            // The send time is taken just before the send, so the callback's own work is not
            // counted as latency.
            sentAt[i] = nowNs();
            terminals.send(i, kEcho);
        });
        if (pumped <= 0) return {};
    }
    // The CPU difference also covers the draining of the last replies.
    return summary(latencies, start, cpuSeconds(servingPid) - cpuBefore);
}

// Opens a fresh set of logged-in connections for each call, and all of them echo. A failed login
// gives an empty result.
LoopResult echoLoop(uint16_t port, qint64 servingPid, int connections, double seconds) {
    Terminals terminals;
    if (!terminals.open(port, connections)) return {};
    return echoes(terminals, servingPid, terminals.size(), seconds);
}

// The pad's reconnect cycle: connect, TCPCNT, ECHOSV, close.
LoopResult reconnectLoop(uint16_t port, qint64 servingPid, double seconds) {
    // Each sample times a whole cycle: connect, login, one echo and the close.
    std::vector<int64_t> cycles;
    const double cpuBefore = cpuSeconds(servingPid);
    const int64_t start = nowNs();
    const int64_t end = start + static_cast<int64_t>(seconds * 1e9);
    while (nowNs() < end) {
        const int64_t began = nowNs();
        const int fd = connectLoopback(port);
        QByteArray pending, reply;
        // The login reply's bytes 10 and 11 must read "00" before the echo is tried; any other
        // value counts as a failed cycle and is retried.
        const bool ok = fd >= 0 && roundTrip(fd, &pending, kLogin, &reply) && reply.mid(10, 2) == "00" &&
                        roundTrip(fd, &pending, kEcho, &reply);
        if (fd >= 0) ::close(fd);
        if (!ok) {
            QThread::msleep(1); // a refused connection (all slots busy): try again
            continue;
        }
        cycles.push_back(nowNs() - began);
    }
    return summary(cycles, start, cpuSeconds(servingPid) - cpuBefore);
}

// Time and peak resident size of one child tool. ok is set only for a normal exit with status 0.
struct ToolRun {
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

// Runs a command-line tool with its output thrown away; its time and peak memory.
ToolRun runTool(const QStringList& command, const QByteArray& password = {}) {
    ToolRun run;
    std::vector<QByteArray> args;
    for (const QString& a : command)
        args.push_back(a.toLocal8Bit());
    // argv points into the byte arrays in args, so args must stay alive and unchanged until
    // execvp; both live until the function returns.
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The clock starts before fork, so process creation, exec and the tool's startup are all in
    // the measured time.
    const int64_t began = nowNs();
    const pid_t child = ::fork();
    // In the child: the password goes into PGPASSWORD of the child only, stdout goes to /dev/null
    // while stderr still shows, and _exit(127) follows a failed exec so the parent sees a non-zero
    // status.
    if (child == 0) {
        if (!password.isEmpty()) ::setenv("PGPASSWORD", password.constData(), 1);
        FILE* sink = std::freopen("/dev/null", "w", stdout);
        (void)sink;
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the child's rusage, and on Linux ru_maxrss is in kilobytes, hence peakKiB. A
    // failed fork or wait returns the run with every field zero and ok false.
    if (child < 0 || ::wait4(child, &status, 0, &usage) < 0) return run;
    run.seconds = static_cast<double>(nowNs() - began) / 1e9;
    run.peakKiB = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// A recursive CTE counts from 1 to rows beside a 40-character pad column, so the row count is set
// without any table. The same text is sent to the server, sqlite3 and psql.
QString rowsQuery(int rows) {
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                          "SELECT i, 'abcdefghijabcdefghijabcdefghijabcdefghij' AS pad FROM n")
        .arg(rows);
}

// Time of one whole reply (to its ETX) on a logged-in connection.
double timedRequest(int fd, const QByteArray& request, QByteArray* reply) {
    // Uses a fresh pending buffer, so any bytes of an earlier reply still unread on fd would be
    // taken for this one. Returns -1 when roundTrip fails.
    QByteArray pending;
    const int64_t began = nowNs();
    if (!roundTrip(fd, &pending, request, reply)) return -1;
    return static_cast<double>(nowNs() - began) / 1e9;
}

// The PostgreSQL connection string's parts for psql.
QString pgPart(const QString& connection, const QString& key) {
    for (const QString& part : connection.split(QLatin1Char(';'))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq > 0 && part.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return part.mid(eq + 1).trimmed();
    }
    return {};
}

// Flushes after every line, so each table row shows at once even when stdout is a pipe.
void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Every figure is measured this many times; the tables show the median with
// the smallest and the largest beside it, so a reader sees the spread.
constexpr int kRuns = 3;

// Takes the values by copy because it sorts them. For an even count the median is the upper middle
// value. E.g. {3, 1, 2} prints "2 (1–3)", a single value prints alone, and no values print "-".
QString spread(std::vector<double> runs, int decimals = 0) {
    if (runs.empty()) return QStringLiteral("-");
    std::sort(runs.begin(), runs.end());
    const auto text = [decimals](double v) { return QString::number(v, 'f', decimals); };
    const QString median = text(runs[runs.size() / 2]);
    if (runs.size() == 1) return median;
    return QStringLiteral("%1 (%2–%3)").arg(median, text(runs.front()), text(runs.back()));
}

// One figure of each run.
template <class Run, class Figure> std::vector<double> each(const std::vector<Run>& runs, Figure figure) {
    std::vector<double> values;
    for (const Run& r : runs)
        values.push_back(figure(r));
    return values;
}

// The ratio of two figures in each run.
template <class Run, class A, class B> std::vector<double> ratios(const std::vector<Run>& runs, A a, B b) {
    std::vector<double> values;
    for (const Run& r : runs)
        if (b(r) > 0) values.push_back(a(r) / b(r));
    return values;
}

// Sets the server beside the EchoFloor, which sends back the server's own reply bytes. Both then
// carry identical traffic, and the ratio shows what the server costs beyond framing and answering.
bool echoSection(double seconds) {
    BenchServer server;
    QString why;
    if (!server.create({}, &why) || !server.start(&why)) {
        say(QStringLiteral("ECHOSV: cannot start the server: ") + why);
        return false;
    }
    // The floor's answers are taken from the running server, so both send the same bytes for
    // TCPCNT and ECHOSV.
    EchoFloor floor({{"TCPCNT", ask(server.port(), kLogin)}, {"ECHOSV", ask(server.port(), kEcho)}});
    if (!floor.start()) {
        say(QStringLiteral("ECHOSV: cannot start the floor"));
        return false;
    }
    say(QStringLiteral("\n## ECHOSV round trips (SQLite home; median (min–max) of %1 runs)\n").arg(kRuns));
    say(QStringLiteral("| load | tcpsrv /s | floor /s | ratio | tcpsrv p50 / p99 µs | floor p50 / p99 µs | "
                       "tcpsrv CPU µs/trip | floor CPU µs/trip |"));
    say(QStringLiteral("|---|---|---|---|---|---|---|---|"));
    // One run pairs a server loop with a floor loop under the same load.
    struct Run {
        LoopResult server, floor;
    };
    auto row = [](const QString& name, const std::vector<Run>& runs) {
        say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 / %6 | %7 / %8 | %9 | %10 |")
                .arg(name)
                .arg(spread(each(runs, [](const Run& r) { return r.server.perSecond; })))
                .arg(spread(each(runs, [](const Run& r) { return r.floor.perSecond; })))
                .arg(spread(ratios(
                                runs, [](const Run& r) { return r.server.perSecond; },
                                [](const Run& r) { return r.floor.perSecond; }),
                            2))
                .arg(spread(each(runs, [](const Run& r) { return r.server.p50Us; })))
                .arg(spread(each(runs, [](const Run& r) { return r.server.p99Us; })))
                .arg(spread(each(runs, [](const Run& r) { return r.floor.p50Us; })))
                .arg(spread(each(runs, [](const Run& r) { return r.floor.p99Us; })))
                .arg(spread(each(runs, [](const Run& r) { return r.server.cpuUsPerTrip; }), 1))
                .arg(spread(each(runs, [](const Run& r) { return r.floor.cpuUsPerTrip; }), 1)));
    };
    // Server and floor run back to back in each iteration, so a drift in the machine's state
    // affects both alike.
    for (int connections : {1, 32}) {
        std::vector<Run> runs;
        for (int i = 0; i < kRuns; ++i)
            runs.push_back({echoLoop(server.port(), server.pid(), connections, seconds),
                            echoLoop(floor.port(), floor.pid(), connections, seconds)});
        // E.g. 1 gives "1 connection" and 32 gives "32 connections".
        row(QStringLiteral("%1 connection%2").arg(connections).arg(connections > 1 ? "s" : ""), runs);
    }
    std::vector<Run> runs;
    for (int i = 0; i < kRuns; ++i)
        runs.push_back({reconnectLoop(server.port(), server.pid(), seconds),
                        reconnectLoop(floor.port(), floor.pid(), seconds)});
    row(QStringLiteral("reconnect cycle"), runs);
    return true;
}

// A SERVER statement on the SQLite shop that takes its time: it counts a
// made-up series of `rows` rows before it changes one parameter row.
QByteArray slowStatement(qint64 rows) {
    return QStringLiteral("QV35SERVER00UPDATE xxPARAM SET ParamValue = ParamValue WHERE ParamID = 'OPDATE' "
                          "AND (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                          "SELECT COUNT(*) FROM n) > 0\x03")
        .arg(rows)
        .toLatin1();
}

// Other terminals while one SERVER statement runs for about 2 s: 31 of them
// send ECHOSV, each again as soon as its reply is in, while the 32nd waits
// for the statement; beside it the same terminals without the statement.
bool holdSection(double seconds) {
    BenchServer server;
    QString why;
    if (!server.create({}, &why) || !server.start(&why)) {
        say(QStringLiteral("SERVER beside ECHOSV: cannot start the server: ") + why);
        return false;
    }
    // The statement's size for about 2 s on this machine, timed alone.
    qint64 rows = 100000;
    // Calibration starts at 100,000 rows and grows tenfold until one run takes at least 0.2 s,
    // then scales linearly to aim at 2 s. E.g. 1,000,000 rows taking 0.5 s become 4,000,000. Each
    // attempt is timed on a connection of its own.
    for (;;) {
        const int fd = connectLoopback(server.port());
        QByteArray pending, reply;
        if (fd < 0 || !roundTrip(fd, &pending, kLogin, &reply)) {
            if (fd >= 0) ::close(fd);
            say(QStringLiteral("SERVER beside ECHOSV: cannot log in"));
            return false;
        }
        const int64_t began = nowNs();
        const bool answered = roundTrip(fd, &pending, slowStatement(rows), &reply);
        const double took = static_cast<double>(nowNs() - began) / 1e9;
        ::close(fd);
        // A reply that does not start with the command's success prefix ends the section and
        // prints the reply as text.
        if (!answered || !reply.startsWith("QV35SERVER00")) {
            say(QStringLiteral("SERVER beside ECHOSV: the statement failed: ") + QString::fromLatin1(reply));
            return false;
        }
        if (took >= 0.2) {
            rows = static_cast<qint64>(static_cast<double>(rows) * 2.0 / took);
            break;
        }
        rows *= 10;
    }
    say(QStringLiteral("\n## Other terminals while one SERVER statement runs (SQLite; 31 terminals' ECHOSV; "
                       "median (min–max) of %1 runs)\n")
            .arg(kRuns));
    say(QStringLiteral(
        "| statement s | ECHOSV /s meanwhile | p50 / p99 µs meanwhile | ECHOSV /s without it | "
        "p50 / p99 µs without it |"));
    say(QStringLiteral("|---|---|---|---|---|"));
    struct Run {
        double statementSeconds = 0;
        LoopResult during, alone;
    };
    std::vector<Run> runs;
    for (int i = 0; i < kRuns; ++i) {
        Terminals terminals;
        // 32 terminals: 31 that echo and one that holds the statement.
        if (!terminals.open(server.port(), 32)) {
            say(QStringLiteral("SERVER beside ECHOSV: cannot open the terminals"));
            return false;
        }
        Run run;
        QByteArray reply;
        // seconds is 0 because in waiting mode the loop ends on the statement's reply, not on a
        // deadline. The statement's time comes back in statementSeconds.
        run.during =
            echoes(terminals, server.pid(), 31, 0, slowStatement(rows), &reply, &run.statementSeconds);
        if (!run.during.ok || !reply.startsWith("QV35SERVER00")) {
            say(QStringLiteral("SERVER beside ECHOSV: the statement failed: ") + QString::fromLatin1(reply));
            return false;
        }
        // The baseline reuses the same terminals, which echoes left drained. It runs only as long
        // as the statement took, and never longer than --seconds.
        run.alone = echoes(terminals, server.pid(), 31, std::min(seconds, run.statementSeconds));
        runs.push_back(run);
    }
    say(QStringLiteral("| %1 | %2 | %3 / %4 | %5 | %6 / %7 |")
            .arg(spread(each(runs, [](const Run& r) { return r.statementSeconds; }), 2))
            .arg(spread(each(runs, [](const Run& r) { return r.during.perSecond; })))
            .arg(spread(each(runs, [](const Run& r) { return r.during.p50Us; })))
            .arg(spread(each(runs, [](const Run& r) { return r.during.p99Us; })))
            .arg(spread(each(runs, [](const Run& r) { return r.alone.perSecond; })))
            .arg(spread(each(runs, [](const Run& r) { return r.alone.p50Us; })))
            .arg(spread(each(runs, [](const Run& r) { return r.alone.p99Us; }))));
    return true;
}

// The seconds argument is not used: each query runs a fixed kRuns times instead of for a duration.
bool selectSection(const QString& engine, const QString& pg, double) {
    say(QStringLiteral("\n## SELECT on %1 (median (min–max) of %2 runs, after a warm-up query)\n")
            .arg(engine)
            .arg(kRuns));
    say(QStringLiteral("| rows | tcpsrv s | tcpsrv peak MiB | %1 s | %1 peak MiB | time ratio |")
            .arg(pg.isEmpty() ? QStringLiteral("sqlite3") : QStringLiteral("psql")));
    say(QStringLiteral("|---|---|---|---|---|---|"));
    // A fresh server for each size, so its peak memory belongs to this query alone.
    for (int rows : {10000, 100000, 1000000}) {
        // A fresh server each, so its peak memory is this query's.
        BenchServer server;
        QString why;
        if (!server.create(pg, &why) || !server.start(&why)) {
            say(QStringLiteral("SELECT: cannot start the server: ") + why);
            return false;
        }
        const int fd = connectLoopback(server.port());
        QByteArray pending, reply;
        roundTrip(fd, &pending, kLogin, &reply);
        // The query workers open their connections on first use.
        timedRequest(fd, QByteArrayLiteral("QV35SELECT00SELECT TblNo FROM TBLINFO\x03"), &reply);
        const QByteArray request = QByteArrayLiteral("QV35SELECT00") + rowsQuery(rows).toUtf8() + '\x03';
        std::vector<double> times;
        for (int i = 0; i < kRuns; ++i) {
            const double took = timedRequest(fd, request, &reply);
            // The reply must contain RECORD_ followed by the row count, e.g. RECORD_10000, or it
            // counts as incomplete.
            if (took < 0 || !reply.contains("RECORD_" + QByteArray::number(rows))) {
                say(QStringLiteral("SELECT %1: no whole reply").arg(rows));
                ::close(fd);
                return false;
            }
            times.push_back(took);
        }
        ::close(fd);
        // Read while the server still runs, after the warm-up and the three timed queries.
        const long serverPeak = peakKiB(server.pid());
        ToolRun tool;
        std::vector<double> toolTimes;
        bool toolOk = true;
        for (int i = 0; i < kRuns; ++i) {
            if (pg.isEmpty()) {
                // sqlite3 queries the server's own database file directly.
                tool = runTool({QStringLiteral("sqlite3"), server.sqliteFile(), rowsQuery(rows)});
            } else {
                // psql gets host, port, user and database from the connection string. -X skips the
                // startup file, -q and -A keep its output plain, and the password is passed only
                // through the child's environment.
                tool = runTool({QStringLiteral("psql"), QStringLiteral("-X"), QStringLiteral("-q"),
                                QStringLiteral("-h"), pgPart(pg, QStringLiteral("Data Source")),
                                QStringLiteral("-p"), pgPart(pg, QStringLiteral("Port")),
                                QStringLiteral("-U"), pgPart(pg, QStringLiteral("User ID")),
                                QStringLiteral("-d"), pgPart(pg, QStringLiteral("Initial Catalog")),
                                QStringLiteral("-A"), QStringLiteral("-c"), rowsQuery(rows)},
                               pgPart(pg, QStringLiteral("Password")).toUtf8());
            }
            toolTimes.push_back(tool.seconds);
            toolOk = toolOk && tool.ok;
        }
        // Both lists are sorted so the runs pair by rank; 1e-9 keeps a zero tool time from
        // dividing by zero.
        std::sort(times.begin(), times.end());
        std::sort(toolTimes.begin(), toolTimes.end());
        // Runs paired by rank: the fastest against the fastest, and so on.
        std::vector<double> timeRatios;
        for (size_t i = 0; i < times.size(); ++i)
            timeRatios.push_back(times[i] / std::max(toolTimes[i], 1e-9));
        say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |")
                .arg(rows)
                .arg(spread(times, 3))
                .arg(serverPeak / 1024.0, 0, 'f', 1)
                .arg(toolOk ? spread(toolTimes, 3) : QStringLiteral("failed"))
                .arg(tool.peakKiB / 1024.0, 0, 'f', 1)
                .arg(toolOk ? spread(timeRatios, 2) : QStringLiteral("-")));
    }
    return true;
}

// A menu of 2,000 items in 20 categories.
QStringList menuStatements() {
    // Clears the menu, then adds 20 types of 100 items each, 2,000 rows in all. Each item gets
    // ItemCode "A", its type and its item, e.g. type 3 item 12 gives "A312".
    QStringList sql{QStringLiteral("DELETE FROM MenuItem"), QStringLiteral("DELETE FROM MenuType")};
    for (int type = 1; type <= 20; ++type) {
        sql.append(
            QStringLiteral("INSERT INTO MenuType (TypeNo, TypeName, Price1Cap) VALUES (%1, '類別%1', '大')")
                .arg(type));
        for (int item = 1; item <= 100; ++item)
            sql.append(
                QStringLiteral("INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, "
                               "KPType) VALUES (%1, %2, '牛肉麵%1-%2', 'A%1%2', 'N', 120, 'K1')")
                    .arg(type)
                    .arg(item));
    }
    return sql;
}

bool menuSection(const QString& engine, const QString& pg) {
    BenchServer server;
    QString why;
    // The menu is written before the server starts, so it sees the full menu from the start.
    if (!server.create(pg, &why) || !server.runSql(menuStatements(), &why) || !server.start(&why)) {
        say(QStringLiteral("DLMENU: cannot prepare the server: ") + why);
        return false;
    }
    const int fd = connectLoopback(server.port());
    QByteArray pending, reply;
    roundTrip(fd, &pending, kLogin, &reply);
    const QByteArray select = QByteArrayLiteral(
        "QV35SELECT00SELECT m.TypeNo, t.TypeName, m.ItemNo, m.ItemName, t.Price1Cap, m.Price1, m.KPType, "
        "m.ItemType, m.ItemCode FROM MenuItem m JOIN MenuType t ON t.TypeNo = m.TypeNo ORDER BY m.TypeNo, "
        "m.ItemNo\x03");
    std::vector<double> menus, selects, menuRatios;
    for (int run = 0; run < kRuns; ++run) {
        std::vector<int64_t> menuTimes, selectTimes;
        // Twenty DLMENU and SELECT pairs alternate on one connection, so both meet the same state
        // of caches.
        for (int i = 0; i < 20; ++i) {
            const double m = timedRequest(fd, QByteArrayLiteral("QV35DLMENU00\x03"), &reply);
            // Both replies must mention RECORD_2000, one record per menu item.
            if (m < 0 || !reply.contains("RECORD_2000")) {
                say(QStringLiteral("DLMENU: no whole reply"));
                ::close(fd);
                return false;
            }
            // Stored as integer nanoseconds so that percentile can take them, then scaled to
            // milliseconds per run.
            menuTimes.push_back(static_cast<int64_t>(m * 1e9));
            const double s = timedRequest(fd, select, &reply);
            if (s < 0 || !reply.contains("RECORD_2000")) {
                say(QStringLiteral("DLMENU: the SELECT beside it gave no whole reply"));
                ::close(fd);
                return false;
            }
            selectTimes.push_back(static_cast<int64_t>(s * 1e9));
        }
        menus.push_back(percentile(menuTimes, 0.5) / 1e6);
        selects.push_back(percentile(selectTimes, 0.5) / 1e6);
        // The per-run ratio of medians. E.g. 12 ms against 8 ms gives 1.50.
        menuRatios.push_back(menus.back() / std::max(selects.back(), 1e-9));
    }
    ::close(fd);
    say(QStringLiteral("\n## DLMENU of 2,000 items on %1 (median of 20 in each run; median (min–max) of %2 "
                       "runs)\n")
            .arg(engine)
            .arg(kRuns));
    say(QStringLiteral("| DLMENU ms | SELECT of the same rows ms | ratio |"));
    say(QStringLiteral("|---|---|---|"));
    say(QStringLiteral("| %1 | %2 | %3 |").arg(spread(menus, 2), spread(selects, 2), spread(menuRatios, 2)));
    return true;
}

// A terminal's n-th order: five items for a table of its own that has no
// order yet, as the pads send it (an order that grows without end would
// measure the reading of ever more items instead).
QByteArray orderRequest(int terminal, int n) {
    const int tableNo = terminal * 100000 + n;
    const QString table = QStringLiteral("B%1").arg(tableNo);
    QStringList records{QStringList{QStringLiteral("3"), QString::number(tableNo), table, QStringLiteral("2"),
                                    QStringLiteral("600"), QStringLiteral("U1"), QStringLiteral("POS1")}
                            .join(QChar(9))};
    for (int i = 1; i <= 5; ++i)
        records << QStringList{table,
                               QStringLiteral("1"),
                               QStringLiteral("牛肉麵%1").arg(i),
                               QStringLiteral("N"),
                               QStringLiteral("120"),
                               QStringLiteral("1"),
                               QStringLiteral("120"),
                               QString(),
                               QStringLiteral("大"),
                               QStringLiteral("PK"),
                               QStringLiteral("POS1"),
                               QString(),
                               QString(),
                               QStringLiteral("A0%1").arg(i),
                               QStringLiteral("K1")}
                       .join(QChar(9));
    // Fields are joined by tabs and records by ';', behind the ORDERB prefix. The whole request is
    // encoded to Big5 before its ETX is added.
    return tcpsrv::toBig5(QStringLiteral("QV35ORDERB00") + records.join(u';')) + '\x03';
}

// Figures of one order loop. When ok is false, only why is filled.
struct OrderResult {
    double perSecond = 0; // orders whose ticket has reached the port
    double ackP50Us = 0, ackP99Us = 0;
    double cpuUsPerOrder = 0; // CPU time of the server, all its threads
    bool ok = false;
    QString why; // when not ok
};

// Terminals each send an order, wait for its acknowledgement and for the
// end of its handling (an ECHOSV behind it), and send the next, for
// `seconds`. Each acknowledgement goes to onAck with the terminal, the
// number of its order and the times it was sent and acknowledged, and each
// end of handling (the ECHOSV's reply) to onHandled the same way. The
// number of orders handled; -1 when one failed or a connection was lost,
// with why.
using OrderEvent = std::function<void(size_t, int, int64_t, int64_t)>;
// Each pad sends an order and an ECHOSV in a single write. Pad i is passed to orderRequest as
// terminal i + 1, so its tables start at (i + 1) × 100000.
int64_t orderTraffic(BenchServer& server, int terminals, double seconds, int firstOrder,
                     const OrderEvent& onAck, QString* why, const OrderEvent& onHandled = {}) {
    Terminals pads;
    if (!pads.open(server.port(), terminals)) {
        *why = QStringLiteral("the terminals could not log in");
        return -1;
    }
    // Starts at firstOrder and is incremented before each use, so a pad's first order is number
    // firstOrder + 1.
    std::vector<int> sentOrders(pads.size(), firstOrder);
    std::vector<int64_t> sentAt(pads.size());
    std::vector<bool> acked(pads.size());
    const int64_t end = nowNs() + static_cast<int64_t>(seconds * 1e9);
    int64_t orders = 0;
    auto send = [&](size_t i) {
        sentAt[i] = nowNs();
        acked[i] = false;
        pads.send(i, orderRequest(static_cast<int>(i) + 1, ++sentOrders[i]) + kEcho);
    };
    for (size_t i = 0; i < pads.size(); ++i)
        send(i);
    // Pads still taking part: one leaves when its ECHOSV reply arrives at or after end.
    size_t open = pads.size();
    bool failed = false;
    while (open > 0 && !failed) {
        const int pumped = pads.pump(10000, [&](size_t i, const QByteArray& message, int64_t now) {
            // Bytes 4 to 9 of a reply hold the command word that the three branches below tell
            // apart.
            const QByteArray word = message.mid(4, 6);
            if (word == "ORDERB") {
                failed = true; // only the failure envelope carries the command's word
                *why = QStringLiteral("an order failed: ") + tcpsrv::fromBig5(message);
            } else if (word != "ECHOSV" && !acked[i]) {
                acked[i] = true; // the acknowledgement comes first, before any database work
                onAck(i, sentOrders[i], sentAt[i], now);
            } else if (word == "ECHOSV") {
                ++orders;
                if (onHandled) onHandled(i, sentOrders[i], sentAt[i], now);
                // A pad sends its next order only when its ECHOSV comes back before end. The run
                // therefore lasts until every pad's last order, begun before end, is handled.
                if (now < end) {
                    send(i);
                } else {
                    pads.stopReading(i);
                    --open;
                }
            }
        });
        // A 10 s silence or a lost connection ends the traffic with -1 and a reason.
        if (pumped <= 0) {
            *why = pumped == 0 ? QStringLiteral("the terminals heard nothing for 10 s")
                               : QStringLiteral("a terminal's connection was lost");
            return -1;
        }
    }
    return failed ? -1 : orders;
}

// The orders of orderTraffic; the run ends when every ticket has reached
// the file port (without a file: when every order is handled).
OrderResult orderLoop(BenchServer& server, const QString& ticketFile, int terminals, double seconds) {
    // Times from before the terminals log in, so login time is part of the elapsed time.
    OrderResult result;
    std::vector<int64_t> acks;
    const double cpuBefore = cpuSeconds(server.pid());
    const int64_t start = nowNs();
    const int64_t end = start + static_cast<int64_t>(seconds * 1e9);
    const int64_t orders = orderTraffic(
        server, terminals, seconds, 0,
        [&](size_t, int, int64_t sent, int64_t at) { acks.push_back(at - sent); }, &result.why);
    // Covers both a failure (-1) and a run in which no order was handled.
    if (orders <= 0) return result;
    // Every ticket on paper: one cut per ticket in the port's file (with
    // the printer down: every order stored, its ticket queued).
    const QByteArray cut = QByteArrayLiteral("\x1b\x69\x01");
    // With no ticket file, which is the case when the printer is down, there is nothing to wait
    // for.
    while (!ticketFile.isEmpty()) {
        QFile f(ticketFile);
        // Counts the cut sequences in the whole file on each pass. A file not created yet counts
        // as 0.
        const qint64 printed = f.open(QIODevice::ReadOnly) ? f.readAll().count(cut) : 0;
        if (printed >= orders) break;
        // Allows 60 s past the planned end of the traffic for the tickets to be written.
        if (nowNs() - end > 60'000'000'000LL) {
            result.why = QStringLiteral("the tickets did not all reach the port within 60 s");
            return result;
        }
        QThread::msleep(5);
    }
    // Elapsed time includes the wait for tickets, so the rate is that of orders whose ticket is on
    // the port.
    const double elapsed = static_cast<double>(nowNs() - start) / 1e9;
    result.perSecond = static_cast<double>(orders) / elapsed;
    // Server CPU covers login, handling and the writing of the tickets, divided over the handled
    // orders.
    result.cpuUsPerOrder = (cpuSeconds(server.pid()) - cpuBefore) * 1e6 / static_cast<double>(orders);
    result.ackP50Us = percentile(acks, 0.5) / 1e3;
    result.ackP99Us = percentile(acks, 0.99) / 1e3;
    result.ok = orders > 0;
    return result;
}

// The database floor: the rows one order writes (header, five items, the
// table's count and a print job), in one transaction, straight on the engine.
struct BareResult {
    double perSecond = 0;
    double cpuUsPerTransaction =
        0; // this thread's CPU: the engine's work on SQLite, the client's on PostgreSQL
};

// CPU time of the calling thread alone, in seconds.
double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The statements of the bare transaction: header, the table's count, a
// print job and five items of the order `pid`, the n-th on its table.
QStringList orderRows(const QString& pid, int64_t n) {
    QStringList sql{
        QStringLiteral("INSERT INTO ORDERH (OrderPID, OrderDate, AreaNo, TblNo, TblName, TblSeq, "
                       "OrderAmt, CustTotal, ServID) VALUES ('%1', '2024/01/05', 3, 99, 'F', %2, 600, "
                       "2, 'U1')")
            .arg(pid)
            .arg(n),
        QStringLiteral("UPDATE TBLINFO SET SeqCount = SeqCount + 1 WHERE AreaNo = 3 AND TblNo = 99"),
        QStringLiteral("INSERT INTO PRINTJOB (CreatedTime, QueuedTime, Printer, Kind, Document, "
                       "OrderPID, JobState, Attempts, ServerId) VALUES ('2024/01/05 12:00:00', "
                       "'2024/01/05 12:00:00', 'LPT1', 'kitchen ticket', '%1', '%2', 'queued', 0, "
                       "'bench')")
            .arg(QString(256, QLatin1Char('x')), pid)};
    for (int i = 1; i <= 5; ++i)
        sql << QStringLiteral("INSERT INTO ORDERI (OrderPID, OrderDate, OrderTime, TblName, TblSeq, ListNo, "
                              "ItemName, ItemType, Price, Qty, Amt, KPort) VALUES ('%1', '2024/01/05', "
                              "'12:00:00', 'F', 1, %2, '牛肉麵', 'N', 120, 1, 120, 'PK')")
                   .arg(pid)
                   .arg(i);
    return sql;
}

// Opens its own DbConnection and commits one order's rows per transaction, with OrderPID "F<n>-1"
// unique to each n. Any failure returns the zeros gathered so far.
BareResult bareTransactions(const QString& connection, double seconds) {
    BareResult result;
    tcpsrv::DbConnection db;
    if (!db.open(connection)) return result;
    const double cpuBefore = threadCpuSeconds();
    const int64_t start = nowNs();
    const int64_t end = start + static_cast<int64_t>(seconds * 1e9);
    int64_t done = 0;
    for (int64_t n = 0; nowNs() < end; ++n) {
        tcpsrv::Transaction transaction(db);
        if (!transaction.began()) return result;
        for (const QString& statement : orderRows(QStringLiteral("F%1-1").arg(n), n))
            if (!db.execute(statement).ok()) {
                say(QStringLiteral("bare transaction failed: ") + statement);
                return result;
            }
        if (!transaction.commit()) return result;
        ++done;
    }
    result.perSecond = static_cast<double>(done) / (static_cast<double>(nowNs() - start) / 1e9);
    // max(done, 1) keeps zero transactions from dividing by zero.
    result.cpuUsPerTransaction =
        (threadCpuSeconds() - cpuBefore) * 1e6 / static_cast<double>(std::max<int64_t>(done, 1));
    return result;
}

// The floor of the acknowledgement: what keeping a request on disk costs at
// the least. One journal commit appends a page frame of the write-ahead log
// and flushes it; here the same bytes are appended to a file in the same
// folder and flushed with fdatasync, one after the other, for the time given.
struct FlushFloor {
    double p50Us = 0, p99Us = 0;
    bool ok = false;
};

// Appends 4,120-byte frames to a truncated file, flushing each with fdatasync, until the time is
// up. The first failed write or flush ends the loop early.
FlushFloor flushFloor(const QString& folder, double seconds) {
    FlushFloor result;
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/flush-floor.bin"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (fd < 0) return result;
    const QByteArray frame(4096 + 24, 'x'); // a page and its frame header
    std::vector<int64_t> flushes;
    const int64_t end = nowNs() + static_cast<int64_t>(seconds * 1e9);
    while (nowNs() < end) {
        const int64_t began = nowNs();
        if (::write(fd, frame.constData(), static_cast<size_t>(frame.size())) != frame.size() ||
            ::fdatasync(fd) != 0)
            break;
        flushes.push_back(nowNs() - began);
    }
    ::close(fd);
    ::unlink(path.constData());
    result.ok = !flushes.empty();
    result.p50Us = percentile(flushes, 0.5) / 1e3;
    result.p99Us = percentile(flushes, 0.99) / 1e3;
    return result;
}

// One row of the ORDERB table: how many terminals, and whether the kitchen port refuses.
struct OrderCase {
    int terminals;
    bool printerDown; // the kitchen printer refuses every job: its tickets wait in the queue
};

// A server run together with its two floors, all measured on the same fresh home.
struct OrderRun {
    OrderResult server;
    FlushFloor flush;
    BareResult floor;
};

// One run of a case on a fresh home: the server's loop, then the floors on
// the same disk and engine.
bool orderRun(const QString& pg, const OrderCase& c, double seconds, OrderRun* run) {
    BenchServer server;
    QString why;
    if (!server.create(pg, &why)) {
        say(QStringLiteral("ORDERB: ") + why);
        return false;
    }
    // The file port's output lies inside the temporary home, so every run starts with an empty
    // file.
    const QString ticketFile = server.home() + QStringLiteral("/LPT1.out");
    // Port 1 on loopback: nothing listens there, so every attempt is refused.
    server.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT1"),
                  c.printerDown ? QStringLiteral("tcp://127.0.0.1:1")
                                : QStringLiteral("file://") + ticketFile);
    // These settings go into the home's user settings before the server starts, tying this
    // kitchen-print configuration to LPT1, the port just set above.
    tcpsrv::UserSettings settings(server.home() + QStringLiteral("/config/tcpsrv/user-settings.ini"));
    settings.save(QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("KPrinterType"),
                  QStringLiteral("LPT1"));
    settings.save(QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("KPrintList"),
                  QStringLiteral("Y"));
    // Inserts the TBLINFO row that bareTransactions later updates, before the server starts.
    if (!server.runSql({QStringLiteral("INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblSeat, SeqCount) "
                                       "VALUES (3, 99, 'F', 4, 0)")},
                       &why) ||
        !server.start(&why)) {
        say(QStringLiteral("ORDERB: cannot start the server: ") + why);
        return false;
    }
    // With the printer down an empty file name is passed, so orderLoop times orders stored and
    // does not wait for tickets.
    run->server = orderLoop(server, c.printerDown ? QString() : ticketFile, c.terminals, seconds);
    // The server stops before the floors, so they do not compete with it for CPU or disk.
    server.stop();
    // On the disk of the home, where the intake journal is.
    run->flush = flushFloor(server.home(), seconds);
    // The bare transactions run on the shop database this run's server used.
    run->floor = bareTransactions(server.shopConnection(), seconds);
    return true;
}

bool orderSection(const QString& engine, const QString& pg, double seconds) {
    say(QStringLiteral("\n## ORDERB of 5 items on %1 (kitchen ticket raw to a file port; median (min–max) of "
                       "%2 runs)\n")
            .arg(engine)
            .arg(kRuns));
    say(QStringLiteral(
        "| terminals | orders /s (ticket delivered) | bare transactions /s | ratio | tcpsrv CPU µs/order "
        "| bare CPU µs/transaction | ack p50 / p99 µs | journal flush floor p50 / p99 µs | ack p99 above the "
        "floor's µs |"));
    say(QStringLiteral("|---|---|---|---|---|---|---|---|---|"));
    QStringList failures; // said under the table
    // BENCH_ORDER_CASE (1, 32 or 32-down) runs one case alone, while profiling it.
    const QString only = qEnvironmentVariable("BENCH_ORDER_CASE");
    for (const OrderCase& c : {OrderCase{1, false}, OrderCase{32, false}, OrderCase{32, true}}) {
        const QString caseName =
            QString::number(c.terminals) + (c.printerDown ? QStringLiteral("-down") : QString());
        if (!only.isEmpty() && only != caseName) continue;
        std::vector<OrderRun> runs;
        int failed = 0;
        for (int i = 0; i < kRuns; ++i) {
            OrderRun run;
            // A setup failure ends the whole section. A failed order loop is only counted and
            // reported under the table.
            if (!orderRun(pg, c, seconds, &run)) return false;
            if (run.server.ok) {
                runs.push_back(run);
            } else {
                ++failed;
                failures << QStringLiteral("%1 terminal(s)%2: %3")
                                .arg(c.terminals)
                                .arg(c.printerDown ? QStringLiteral(", printer down") : QString())
                                .arg(run.server.why);
            }
        }
        const QString name =
            c.printerDown ? QStringLiteral("%1, kitchen printer down (orders stored /s)").arg(c.terminals)
                          : QString::number(c.terminals);
        if (runs.empty()) {
            say(QStringLiteral("| %1 | failed | - | - | - | - | - | - | - |").arg(name));
            continue;
        }
        // The flush columns use only the runs whose flush floor measured something.
        const auto withFlush = [](const OrderRun& r) { return r.flush.ok; };
        std::vector<OrderRun> flushed;
        std::copy_if(runs.begin(), runs.end(), std::back_inserter(flushed), withFlush);
        say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 / %8 | %9 / %10 | %11 |")
                .arg(failed > 0 ? QStringLiteral("%1 (%2 of %3 runs failed)").arg(name).arg(failed).arg(kRuns)
                                : name)
                .arg(spread(each(runs, [](const OrderRun& r) { return r.server.perSecond; })))
                .arg(spread(each(runs, [](const OrderRun& r) { return r.floor.perSecond; })))
                .arg(spread(ratios(
                                runs, [](const OrderRun& r) { return r.server.perSecond; },
                                [](const OrderRun& r) { return r.floor.perSecond; }),
                            2))
                .arg(spread(each(runs, [](const OrderRun& r) { return r.server.cpuUsPerOrder; })))
                .arg(spread(each(runs, [](const OrderRun& r) { return r.floor.cpuUsPerTransaction; })))
                .arg(spread(each(runs, [](const OrderRun& r) { return r.server.ackP50Us; })))
                .arg(spread(each(runs, [](const OrderRun& r) { return r.server.ackP99Us; })))
                .arg(spread(each(flushed, [](const OrderRun& r) { return r.flush.p50Us; })))
                .arg(spread(each(flushed, [](const OrderRun& r) { return r.flush.p99Us; })))
                .arg(spread(
                    each(flushed, [](const OrderRun& r) { return r.server.ackP99Us - r.flush.p99Us; }))));
    }
    for (const QString& failure : failures)
        say(QStringLiteral("\nA run failed (%1)").arg(failure));
    return true;
}

// ---- The shop database far away: PostgreSQL behind the delay proxy ----

// The connection string with another port (the proxy's).
QString withPort(const QString& connection, uint16_t port) {
    QStringList parts;
    for (const QString& part : connection.split(QLatin1Char(';'))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0 || part.left(eq).trimmed().compare(u"Port", Qt::CaseInsensitive) != 0) parts << part;
    }
    return (parts << QStringLiteral("Port=%1").arg(port)).join(QLatin1Char(';'));
}

// libpq's connection keywords for the PostgreSQL connection string, through the port given.
QByteArray libpqConninfo(const QString& connection, uint16_t port) {
    const auto quoted = [](QString v) {
        v.replace(QStringLiteral("\\"), QStringLiteral("\\\\"))
            .replace(QStringLiteral("'"), QStringLiteral("\\'"));
        return QStringLiteral("'%1'").arg(v);
    };
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5 connect_timeout=10")
        .arg(quoted(pgPart(connection, QStringLiteral("Data Source"))))
        .arg(port)
        .arg(quoted(pgPart(connection, QStringLiteral("Initial Catalog"))),
             quoted(pgPart(connection, QStringLiteral("User ID"))),
             quoted(pgPart(connection, QStringLiteral("Password"))))
        .toUtf8();
}

using PgConnection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// On failure, why gets libpq's message, and reset calls PQfinish on the failed connection and
// returns an empty pointer.
PgConnection pgConnect(const QByteArray& conninfo, QString* why) {
    PgConnection conn(PQconnectdb(conninfo.constData()), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        *why = QString::fromUtf8(PQerrorMessage(conn.get())).trimmed();
        conn.reset();
    }
    return conn;
}

// Times of `count` round trips (SELECT 1) on one connection, in ns; empty when one failed.
std::vector<int64_t> pgRoundTrips(const QByteArray& conninfo, int count) {
    QString why;
    const PgConnection conn = pgConnect(conninfo, &why);
    std::vector<int64_t> trips;
    for (int i = 0; conn && i < count; ++i) {
        const int64_t began = nowNs();
        PGresult* r = PQexec(conn.get(), "SELECT 1");
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        if (!ok) return {};
        trips.push_back(nowNs() - began);
    }
    return trips;
}

struct OneMessageResult {
    double perSecond = 0;
    bool ok = false;
    QString why; // when not ok
};

// The floor of the far database: the bare transaction's rows (as
// bareTransactions writes them) sent as one message, "BEGIN; ...; COMMIT",
// so each costs one round trip; `clients` connections, each a thread of its
// own sending the next as soon as the last is committed, for `seconds`.
OneMessageResult oneMessageTransactions(const QByteArray& conninfo, int clients, double seconds) {
    OneMessageResult result;
    std::vector<PgConnection> connections;
    for (int c = 0; c < clients; ++c) {
        // A failed connect returns with why set; connections already made are closed by their
        // deleters.
        connections.push_back(pgConnect(conninfo, &result.why));
        if (!connections.back()) return result;
    }
    std::atomic<int64_t> done{0};
    QMutex mutex;
    QString failure;
    const int64_t start = nowNs();
    const int64_t end = start + static_cast<int64_t>(seconds * 1e9);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int c = 0; c < clients; ++c) {
        PGconn* conn = connections[static_cast<size_t>(c)].get();
        // Each thread captures its own connection and index by value and shares end, done, mutex
        // and failure by reference; all are alive until the wait below.
        threads.emplace_back(QThread::create([&, conn, c] {
            for (int64_t n = 0; nowNs() < end; ++n) {
                // OrderPID "G<client>-<n>" stays unique across clients and iterations.
                const QByteArray sql = (QStringLiteral("BEGIN;") +
                                        orderRows(QStringLiteral("G%1-%2").arg(c).arg(n), n).join(u';') +
                                        QStringLiteral(";COMMIT"))
                                           .toUtf8();
                PGresult* r = PQexec(conn, sql.constData());
                // PQexec returns the result of the last statement in the string, the COMMIT, so
                // command success means the whole transaction committed.
                const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
                if (!ok) {
                    QMutexLocker lock(&mutex);
                    failure = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
                }
                PQclear(r);
                // A failing client stops on its own while the others carry on to the deadline.
                if (!ok) return;
                ++done;
            }
        }));
        threads.back()->start();
    }
    for (const auto& thread : threads)
        thread->wait();
    if (!failure.isEmpty()) {
        result.why = QStringLiteral("a one-message transaction failed: ") + failure;
        return result;
    }
    // Counts transactions from every client over the wall time, including the time to join the
    // threads.
    result.perSecond = static_cast<double>(done) / (static_cast<double>(nowNs() - start) / 1e9);
    result.ok = done > 0;
    return result;
}

// Latencies are in milliseconds. When ok is false, only why is meaningful.
struct FarRun {
    int64_t orders = 0;   // timed
    double perSecond = 0; // orders whose ticket has reached the port
    double ackP50Ms = 0, ackP99Ms = 0;
    double handledP50Ms = 0, handledP99Ms = 0; // the ECHOSV behind the order answered
    double ticketP50Ms = 0, ticketP99Ms = 0;   // the order's kitchen ticket whole on the file port
    OneMessageResult floor;
    bool ok = false;
    QString why; // when not ok
};

// One run on a fresh home whose shop is reached through the proxy: `pads`
// terminals order as in the ORDERB section, each order timed from its
// sending to its acknowledgement, to the ECHOSV behind it and to its ticket
// on the port; then the one-message floor from as many clients through the
// same proxy. False when the server cannot be set up.
bool farRun(const QString& pg, const DelayProxy& proxy, int pads, double seconds, FarRun* run) {
    BenchServer server;
    QString why;
    if (!server.create(pg, &why)) {
        say(QStringLiteral("far ORDERB: ") + why);
        return false;
    }
    const QString ticketFile = server.home() + QStringLiteral("/LPT1.out");
    server.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT1"), QStringLiteral("file://") + ticketFile);
    tcpsrv::UserSettings settings(server.home() + QStringLiteral("/config/tcpsrv/user-settings.ini"));
    settings.save(QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("KPrinterType"),
                  QStringLiteral("LPT1"));
    settings.save(QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("KPrintList"),
                  QStringLiteral("Y"));
    // The shop is made straight on the engine; the server reaches it through the proxy only.
    const QString far = withPort(pg, proxy.port());
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNT"), far);
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"), far);
    // The watcher starts before the server, so no ticket is written before it watches.
    TicketWatcher tickets(ticketFile);
    if (!tickets.start()) {
        say(QStringLiteral("far ORDERB: cannot watch the file port"));
        return false;
    }
    if (!server.runSql({QStringLiteral("INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblSeat, SeqCount) "
                                       "VALUES (3, 99, 'F', 4, 0)")},
                       &why) ||
        !server.start(&why)) {
        say(QStringLiteral("far ORDERB: cannot start the server: ") + why);
        return false;
    }
    // One untimed order first, on a table of its own: the server's
    // connections and statements are ready before the clock runs.
    if (orderTraffic(
            server, 1, 0, 90000, [](size_t, int, int64_t, int64_t) {}, &run->why) <= 0)
        return true;

    struct Times {
        int64_t sent = 0, ack = 0, handled = 0;
    };
    // Keyed by the same number orderRequest gives each table, which is also what tickets.seen() is
    // looked up by.
    QHash<qint64, Times> orders; // by table number
    const auto key = [](size_t i, int n) { return static_cast<qint64>(i + 1) * 100000 + n; };
    const int64_t start = nowNs();
    const int64_t handled = orderTraffic(
        server, pads, seconds, 0,
        [&](size_t i, int n, int64_t sent, int64_t at) {
            orders[key(i, n)].sent = sent;
            orders[key(i, n)].ack = at;
        },
        &run->why, [&](size_t i, int n, int64_t, int64_t at) { orders[key(i, n)].handled = at; });
    if (handled <= 0) return true;
    QHash<qint64, int64_t> seen;
    // Polls every 5 ms, for up to 60 s, until every timed order's ticket has been seen.
    for (const int64_t deadline = nowNs() + 60'000'000'000LL;; QThread::msleep(5)) {
        seen = tickets.seen();
        if (std::all_of(orders.keyBegin(), orders.keyEnd(), [&](qint64 k) { return seen.contains(k); }))
            break;
        if (nowNs() > deadline) {
            run->why = QStringLiteral("the tickets did not all reach the port within 60 s");
            return true;
        }
    }
    server.stop();
    std::vector<int64_t> acks, handlings, ticketTimes;
    // The rate runs from start to the latest handling or ticket time of any order, so the last
    // ticket ends the run.
    int64_t last = start;
    for (auto it = orders.cbegin(); it != orders.cend(); ++it) {
        const int64_t ticket = seen.value(it.key());
        acks.push_back(it->ack - it->sent);
        handlings.push_back(it->handled - it->sent);
        ticketTimes.push_back(ticket - it->sent);
        last = std::max({last, it->handled, ticket});
    }
    run->orders = handled;
    // E.g. 240 orders with the last ticket 3.2 s after start give 75 /s.
    run->perSecond = static_cast<double>(handled) / (static_cast<double>(last - start) / 1e9);
    run->ackP50Ms = percentile(acks, 0.5) / 1e6;
    run->ackP99Ms = percentile(acks, 0.99) / 1e6;
    run->handledP50Ms = percentile(handlings, 0.5) / 1e6;
    run->handledP99Ms = percentile(handlings, 0.99) / 1e6;
    run->ticketP50Ms = percentile(ticketTimes, 0.5) / 1e6;
    run->ticketP99Ms = percentile(ticketTimes, 0.99) / 1e6;
    // The floor uses as many clients as there were pads, through the same proxy, and runs after
    // the server has stopped.
    run->floor = oneMessageTransactions(libpqConninfo(pg, proxy.port()), pads, seconds);
    if (!run->floor.ok) {
        run->why = run->floor.why;
        return true;
    }
    run->ok = true;
    return true;
}

// The median of the runs' figures.
template <class Run, class Figure> double median(const std::vector<Run>& runs, Figure figure) {
    std::vector<double> values = each(runs, figure);
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

bool farSection(const QString& pg, double seconds, double delayMs) {
    const int64_t delayNs = static_cast<int64_t>(delayMs * 1e6);
    // Up to four significant digits, so 5 prints as "5" and 2.5 as "2.5".
    const QString delay = QString::number(delayMs, 'g', 4);
    say(QStringLiteral(
            "\n## ORDERB of 5 items on PostgreSQL %1 ms away (the bench's proxy holds every chunk "
            "%1 ms each way; an order, then an ECHOSV behind it; kitchen ticket raw to a file port; "
            "median (min–max) of %2 runs%3)\n")
            .arg(delay)
            .arg(kRuns)
            .arg(delayMs == 5 ? QString() : QStringLiteral("; the goals are those of a database 5 ms away")));
    const QString host = pgPart(pg, QStringLiteral("Data Source"));
    // The proxy relays only to a loopback port, so any other host ends the section.
    if (host != u"127.0.0.1" && host.compare(u"localhost", Qt::CaseInsensitive) != 0) {
        say(QStringLiteral("far ORDERB: the proxy reaches a PostgreSQL on 127.0.0.1 only, not ") + host);
        return false;
    }
    const QString port = pgPart(pg, QStringLiteral("Port"));
    // An empty Port entry means 5432, PostgreSQL's default port.
    const auto target = static_cast<uint16_t>(port.isEmpty() ? 5432 : port.toUInt());
    // One proxy serves every run and both pad counts.
    DelayProxy proxy(target, delayNs);
    if (!proxy.start()) {
        say(QStringLiteral("far ORDERB: cannot start the delay proxy"));
        return false;
    }
    say(QStringLiteral(
        "| pads | orders timed | orders /s (ticket delivered) | bare one-message transactions /s "
        "(as many clients) | ratio | ack p50 / p99 ms | handled p50 / p99 ms | ticket on the port "
        "p50 / p99 ms | goal |"));
    say(QStringLiteral("|---|---|---|---|---|---|---|---|---|"));
    QStringList failures;
    for (int pads : {1, 16}) {
        std::vector<FarRun> runs;
        for (int i = 0; i < kRuns; ++i) {
            FarRun run;
            if (!farRun(pg, proxy, pads, seconds, &run)) return false;
            if (run.ok)
                runs.push_back(run);
            else
                failures << QStringLiteral("%1 pad(s): %2").arg(pads).arg(run.why);
        }
        const int failed = kRuns - static_cast<int>(runs.size());
        const QString name =
            failed > 0 ? QStringLiteral("%1 (%2 of %3 runs failed)").arg(pads).arg(failed).arg(kRuns)
                       : QString::number(pads);
        if (runs.empty()) {
            say(QStringLiteral("| %1 | failed | - | - | - | - | - | - | - |").arg(name));
            continue;
        }
        const auto ratio = [](const FarRun& r) { return r.perSecond / std::max(r.floor.perSecond, 1e-9); };
        const auto met = [](bool yes) { return yes ? QStringLiteral("met") : QStringLiteral("missed"); };
        // With one pad the goal is latency: median handled p50 within 45 ms and median ticket p99
        // within 100 ms. With more pads it is throughput: a median ratio of at least 0.50.
        const QString goal =
            pads == 1 ? QStringLiteral("handled p50 ≤ 45 ms, ticket p99 ≤ 100 ms: %1")
                            .arg(met(median(runs, [](const FarRun& r) { return r.handledP50Ms; }) <= 45 &&
                                     median(runs, [](const FarRun& r) { return r.ticketP99Ms; }) <= 100))
                      : QStringLiteral("ratio ≥ 0.50: %1").arg(met(median(runs, ratio) >= 0.5));
        say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 / %7 | %8 / %9 | %10 / %11 | %12 |")
                .arg(name)
                .arg(spread(each(runs, [](const FarRun& r) { return static_cast<double>(r.orders); })))
                .arg(spread(each(runs, [](const FarRun& r) { return r.perSecond; }), 1))
                .arg(spread(each(runs, [](const FarRun& r) { return r.floor.perSecond; })))
                .arg(spread(each(runs, ratio), 3))
                .arg(spread(each(runs, [](const FarRun& r) { return r.ackP50Ms; }), 1))
                .arg(spread(each(runs, [](const FarRun& r) { return r.ackP99Ms; }), 1))
                .arg(spread(each(runs, [](const FarRun& r) { return r.handledP50Ms; })))
                .arg(spread(each(runs, [](const FarRun& r) { return r.handledP99Ms; })))
                .arg(spread(each(runs, [](const FarRun& r) { return r.ticketP50Ms; })))
                .arg(spread(each(runs, [](const FarRun& r) { return r.ticketP99Ms; })))
                .arg(goal));
    }
    // What the proxy adds, measured on one connection beside a straight one.
    const std::vector<int64_t> through = pgRoundTrips(libpqConninfo(pg, proxy.port()), 50);
    const std::vector<int64_t> straight = pgRoundTrips(libpqConninfo(pg, target), 50);
    // The comparison is printed only when both series of 50 trips succeed.
    if (!through.empty() && !straight.empty())
        say(QStringLiteral(
                "\nA round trip (SELECT 1) through the proxy: p50 %1 ms, p99 %2 ms; straight: p50 %3 ms.")
                .arg(percentile(through, 0.5) / 1e6, 0, 'f', 2)
                .arg(percentile(through, 0.99) / 1e6, 0, 'f', 2)
                .arg(percentile(straight, 0.5) / 1e6, 0, 'f', 2));
    for (const QString& failure : failures)
        say(QStringLiteral("\nA run failed (%1)").arg(failure));
    // Unlike the other sections, any failed run makes this one fail.
    return failures.isEmpty();
}

// A kitchen screen for the bench: its socket on a thread of its own notes
// when each table's card is first shown and bumps it at once, as a busy
// kitchen does (so the station's open cards stay few).
class ScreenWatcher {
public:
    // Starts the thread first, then creates the socket with no parent and moves it there. From
    // then on it is touched only through queued calls.
    ScreenWatcher() {
        thread_.start();
        socket_ = new QWebSocket(QString());
        socket_->moveToThread(&thread_);
    }
    // Aborts the socket on its own thread and waits for that call to finish before stopping the
    // thread.
    ~ScreenWatcher() {
        QMetaObject::invokeMethod(
            socket_, [s = socket_] { s->abort(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
        delete socket_; // its thread is over
    }
    // Connections and the open itself run queued on the socket's thread, so the handlers run there
    // too.
    void open(uint16_t webPort, const QString& key) {
        QMetaObject::invokeMethod(socket_, [this, webPort, key] {
            QObject::connect(socket_, &QWebSocket::connected, socket_, [this] { connected_ = true; });
            // A screen the server or the socket closed sees no more cards: the run says so at once.
            QObject::connect(socket_, &QWebSocket::disconnected, socket_, [this] {
                connected_ = false;
                QMutexLocker lock(&mutex_);
                closeReason_ = QStringLiteral("%1 %2").arg(socket_->closeCode()).arg(socket_->closeReason());
            });
            QObject::connect(socket_, &QWebSocket::textMessageReceived, socket_,
                             [this](const QString& text) { received(text); });
            QNetworkRequest request(
                QUrl(QStringLiteral("ws://127.0.0.1:%1/kitchen/grill/live?key=%2").arg(webPort).arg(key)));
            // Sends an Origin of the same host and port.
            request.setRawHeader("Origin", QStringLiteral("http://127.0.0.1:%1").arg(webPort).toUtf8());
            socket_->open(request);
        });
    }
    bool connected() const { return connected_; }
    QString closeReason() const {
        QMutexLocker lock(&mutex_);
        return closeReason_;
    }
    // When the card of each table was first shown (nowNs).
    QHash<QString, int64_t> seen() const {
        QMutexLocker lock(&mutex_);
        return seen_;
    }

private:
    // Runs on the socket's thread. Text that is not JSON, or that has no cards array, yields no
    // cards.
    void received(const QString& text) {
        const int64_t now = nowNs();
        const QJsonArray cards =
            QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("cards")).toArray();
        for (const QJsonValue& value : cards) {
            const QJsonObject card = value.toObject();
            const QString table =
                card.value(QStringLiteral("card")).toObject().value(QStringLiteral("table")).toString();
            {
                QMutexLocker lock(&mutex_);
                // Only a table's first sighting is recorded and bumped; its card in later messages
                // is skipped.
                if (seen_.contains(table)) continue;
                seen_.insert(table, now);
            }
            // Answers with a compact JSON object whose bump field holds the card's id, sent from
            // the socket's own thread.
            socket_->sendTextMessage(QString::fromUtf8(
                QJsonDocument(QJsonObject{{QStringLiteral("bump"), card.value(QStringLiteral("id"))}})
                    .toJson(QJsonDocument::Compact)));
        }
    }

    QThread thread_;
    QWebSocket* socket_ = nullptr;
    // Atomic because the handlers write it on the socket's thread while the bench reads it on its
    // own.
    std::atomic<bool> connected_{false};
    // Guards seen_ and closeReason_; mutable so the const getters can lock it.
    mutable QMutex mutex_;
    QHash<QString, int64_t> seen_;
    QString closeReason_;
};

struct ScreenResult {
    double p50Us = 0, p99Us = 0;
    int orders = 0, shown = 0;
    double perSecond = 0;
    bool ok = false;
    QString why; // when not ok
};

// Terminals order as in the ORDERB section; each order's acknowledgement
// time is kept by its table, and the run waits until the screen has shown
// every order's card.
ScreenResult screenLoop(BenchServer& server, ScreenWatcher& screen, int terminals, double seconds,
                        int firstOrder) {
    ScreenResult result;
    QHash<QString, int64_t> ackAt;
    const int64_t orders = orderTraffic(
        server, terminals, seconds, firstOrder,
        [&](size_t i, int n, int64_t, int64_t at) {
            // Keyed by table name, "B" followed by the number orderRequest uses, the same name the
            // screen reports.
            ackAt.insert(QStringLiteral("B%1").arg((static_cast<int>(i) + 1) * 100000 + n), at);
        },
        &result.why);
    if (orders <= 0) return result;
    QHash<QString, int64_t> seen;
    // Waits up to 30 s, checking every 5 ms, and gives up early if the socket closes.
    for (const int64_t deadline = nowNs() + 30'000'000'000LL; nowNs() < deadline && screen.connected();
         QThread::msleep(5)) {
        seen = screen.seen(); // also the cards of earlier runs
        const auto shown = std::count_if(ackAt.keyBegin(), ackAt.keyEnd(),
                                         [&](const QString& table) { return seen.contains(table); });
        if (shown >= ackAt.size()) break;
    }
    std::vector<int64_t> latencies;
    for (auto it = ackAt.cbegin(); it != ackAt.cend(); ++it)
        if (const auto shown = seen.constFind(it.key()); shown != seen.cend())
            latencies.push_back(std::max<int64_t>(0, *shown - it.value()));
    result.orders = static_cast<int>(ackAt.size());
    result.shown = static_cast<int>(latencies.size());
    // Divides by the requested seconds, not the elapsed time.
    result.perSecond = static_cast<double>(result.orders) / seconds;
    result.p50Us = percentile(latencies, 0.5) / 1e3;
    result.p99Us = percentile(latencies, 0.99) / 1e3;
    result.ok = result.orders > 0;
    return result;
}

bool screensSection(double seconds) {
    say(QStringLiteral("\n## Kitchen screen on SQLite: order acknowledged → card shown (orders and cards of "
                       "all runs; median (min–max) of %1 runs)\n")
            .arg(kRuns));
    say(QStringLiteral("| terminals | orders | cards shown | orders /s | ack → shown p50 / p99 ms |"));
    say(QStringLiteral("|---|---|---|---|---|"));
    BenchServer server;
    QString why;
    if (!server.create({}, &why)) {
        say(QStringLiteral("screens: ") + why);
        return false;
    }
    // Borrows a free port from a probe listener and frees it again, so the server can take it for
    // its web port.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const uint16_t webPort = probe.serverPort();
    probe.close();
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("WebPort"), QString::number(webPort));
    server.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT1"), QStringLiteral("screen://grill"));
    tcpsrv::UserSettings settings(server.home() + QStringLiteral("/config/tcpsrv/user-settings.ini"));
    settings.save(QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("KPrinterType"),
                  QStringLiteral("LPT1"));
    settings.save(QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("KPrintList"),
                  QStringLiteral("Y"));
    QProcess add;
    // Runs the server binary to add the screen; its output must carry a 64-hex-digit key, or setup
    // fails.
    add.start(QStringLiteral(TCPSRV_BIN), {QStringLiteral("--home"), server.home(), QStringLiteral("screens"),
                                           QStringLiteral("add"), QStringLiteral("grill")});
    add.waitForFinished(30000);
    const QRegularExpressionMatch key = QRegularExpression(QStringLiteral("key=([0-9a-f]{64})"))
                                            .match(QString::fromUtf8(add.readAllStandardOutput()));
    if (!key.hasMatch() ||
        !server.runSql({QStringLiteral("INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblSeat, SeqCount) "
                                       "VALUES (3, 99, 'F', 4, 0)")},
                       &why) ||
        !server.start(&why)) {
        say(QStringLiteral("screens: cannot start the server: ") + why);
        return false;
    }
    ScreenWatcher screen;
    screen.open(webPort, key.captured(1));
    // Waits up to 10 s, checking every 10 ms, for the screen to connect.
    for (const int64_t deadline = nowNs() + 10'000'000'000LL; !screen.connected() && nowNs() < deadline;)
        QThread::msleep(10);
    const int terminals = 32;
    std::vector<ScreenResult> runs;
    QString whyFailed;
    for (int i = 0; i < kRuns && screen.connected(); ++i) {
        // Each run on tables of its own.
        const ScreenResult r = screenLoop(server, screen, terminals, seconds, i * 30000);
        if (!r.ok) {
            whyFailed = r.why;
            break;
        }
        runs.push_back(r);
    }
    // Read before the server stops, because the stop would close the socket too.
    const bool closed = !screen.connected(); // before the server's stop closes it
    server.stop();
    const auto sayClosed = [&] {
        if (closed) say(QStringLiteral("\nThe screen's socket was closed: ") + screen.closeReason());
    };
    if (runs.size() < static_cast<size_t>(kRuns)) {
        say(QStringLiteral("| %1 | failed | - | - | - |").arg(terminals));
        if (!whyFailed.isEmpty()) say(QStringLiteral("\nA run failed (%1)").arg(whyFailed));
        sayClosed();
        return false;
    }
    int orders = 0, shown = 0;
    for (const ScreenResult& r : runs) {
        orders += r.orders;
        shown += r.shown;
    }
    say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 / %6 |")
            .arg(terminals)
            .arg(orders)
            .arg(shown)
            .arg(spread(each(runs, [](const ScreenResult& r) { return r.perSecond; })))
            .arg(spread(each(runs, [](const ScreenResult& r) { return r.p50Us / 1e3; }), 1))
            .arg(spread(each(runs, [](const ScreenResult& r) { return r.p99Us / 1e3; }), 1)));
    sayClosed();
    // Succeeds only when every order of every run had its card shown.
    return shown == orders;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    double seconds = 3;
    QString pg = qEnvironmentVariable("TCPSRV_TEST_PG");
    QString only; // one section, while working on it ("orderb-pg": ORDERB on PostgreSQL alone)
    double farMs = qEnvironmentVariableIsSet("TCPSRV_BENCH_FAR_MS")
                       ? qEnvironmentVariable("TCPSRV_BENCH_FAR_MS").toDouble()
                       : 5.0;
    const QStringList args = QCoreApplication::arguments();
    // Each option takes the next argument as its value, and a lone final argument is ignored.
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--seconds") seconds = args[i + 1].toDouble();
        if (args[i] == u"--far-ms") farMs = args[i + 1].toDouble();
        if (args[i] == u"--pg") pg = args[i + 1];
        if (args[i] == u"--only") only = args[i + 1];
    }
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    say(QStringLiteral("# tcpsrv benchmark\n\n%1, %2 cores, %3 s per loop figure")
            .arg(QSysInfo::prettyProductName())
            .arg(cores)
            .arg(seconds));
    auto wanted = [&](const char* section) { return only.isEmpty() || only == QLatin1String(section); };
    bool ok = true;
    // Each section is called before ok is tested, so a failed section never keeps the later ones
    // from running.
    if (wanted("echo")) ok = echoSection(seconds) && ok;
    if (wanted("hold")) ok = holdSection(seconds) && ok;
    if (wanted("orderb")) ok = orderSection(QStringLiteral("SQLite"), {}, seconds) && ok;
    if (wanted("select")) ok = selectSection(QStringLiteral("SQLite"), {}, seconds) && ok;
    if (wanted("menu")) ok = menuSection(QStringLiteral("SQLite"), {}) && ok;
    if (wanted("screens")) ok = screensSection(seconds) && ok;
    if (pg.isEmpty()) {
        say(QStringLiteral("\n(PostgreSQL figures left out: no --pg and no TCPSRV_TEST_PG)"));
    } else {
        // "orderb-pg" runs only the PostgreSQL ORDERB section, while "orderb" runs it on both
        // engines.
        if (wanted("orderb") || only == u"orderb-pg")
            ok = orderSection(QStringLiteral("PostgreSQL"), pg, seconds) && ok;
        if (wanted("select")) ok = selectSection(QStringLiteral("PostgreSQL"), pg, seconds) && ok;
        if (wanted("menu")) ok = menuSection(QStringLiteral("PostgreSQL"), pg) && ok;
        if (wanted("far")) ok = farSection(pg, seconds, farMs) && ok;
    }
    return ok ? 0 : 1;
}
