/*
 * Runs tcpsrv as a child process on a temporary demo home so the bench can measure it over the
 * wire. create() builds the home and picks the port, optionally on a freshly rebuilt PostgreSQL
 * shop instead of the home's SQLite file. runSql() and setIni() then adjust the shop and the INI,
 * and all of this must happen before start(). start() launches the binary headless and returns
 * only once a login is answered. stop(), also run by the destructor, ends the child. cpuSeconds
 * and peakKiB read a process's usage from /proc.
 */
#include "BenchServer.h"

#include "Wire.h"

#include "base/Ini.h"
#include "db/DbConnection.h"
#include "db/DbResult.h"
#include "db/SchemaScripts.h"
#include "db/Transaction.h"
#include "server/DemoHome.h"

#include <QFile>
#include <QTcpServer>
#include <QThread>

#include <unistd.h>

namespace bench {

using namespace tcpsrv;

namespace {

// Binding to port 0 lets the system choose a port. The probe closes on return, which leaves that
// number for the server to bind.
uint16_t freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString iniFile(const QTemporaryDir& home) {
    return home.filePath(QStringLiteral("tcpsrv.INI"));
}

} // namespace

BenchServer::~BenchServer() {
    // Keeps the child server from outliving the object. stop() does nothing when the process is
    // not running.
    stop();
}

QString BenchServer::sqliteFile() const {
    return home_.filePath(QStringLiteral("shop.db"));
}

bool BenchServer::create(const QString& pgConnection, QString* why) {
    // BENCH_KEEP_HOME keeps the server's home (its output, logs and
    // databases) for a look after a run that failed.
    if (qEnvironmentVariableIsSet("BENCH_KEEP_HOME")) home_.setAutoRemove(false);
    if (!createDemoHome(home_.path(), why)) return false;
    // The figures are the wire's: the demo's web console stays off.
    WriteIni(iniFile(home_), QStringLiteral("PARAM"), QStringLiteral("WebPort"), QStringLiteral("0"));
    // SQLite is the default shop. A PostgreSQL connection below replaces it.
    shop_ = QStringLiteral("Provider=SQLite;Data Source=") + sqliteFile();
    if (!pgConnection.isEmpty()) {
        DbConnection pg;
        OpError error;
        if (!pg.open(pgConnection, &error)) {
            *why = error.description;
            return false;
        }
        // Dropping the public schema with CASCADE removes everything in the PostgreSQL database's
        // public schema, so each run starts from an empty shop.
        for (const char* sql : {"SET client_min_messages = warning", "DROP SCHEMA IF EXISTS public CASCADE",
                                "CREATE SCHEMA public"}) {
            if (!pg.execute(QLatin1String(sql)).ok()) {
                *why = QStringLiteral("cannot reset the PostgreSQL shop");
                return false;
            }
        }
        // The schema is created first, then the demo data is loaded into it.
        if (!createShopSchema(pg, &error) || !runSqlScript(pg, demoShopScript(), &error)) {
            *why = error.description;
            return false;
        }
        shop_ = pgConnection;
        // Both INI keys point the server at the PostgreSQL shop.
        setIni(QStringLiteral("PARAM"), QStringLiteral("GCNT"), pgConnection);
        setIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"), pgConnection);
    }
    // The chosen port is written to the INI as PORTNO, and start() connects to the same port_.
    port_ = freePort();
    setIni(QStringLiteral("PARAM"), QStringLiteral("PORTNO"), QString::number(port_));
    return true;
}

bool BenchServer::runSql(const QStringList& statements, QString* why) {
    DbConnection db;
    OpError error;
    if (!db.open(shop_, &error)) {
        *why = error.description;
        return false;
    }
    // All statements share one transaction and are committed only if every one succeeds. The first
    // failure returns with the failing SQL appended to why.
    Transaction transaction(db);
    if (!transaction.began()) {
        *why = transaction.error().description;
        return false;
    }
    for (const QString& sql : statements) {
        const DbResult r = db.execute(sql);
        if (!r.ok()) {
            *why = r.error().description + QStringLiteral(": ") + sql;
            return false;
        }
    }
    if (const Expected<void> committed = transaction.commit(); !committed) {
        *why = committed.error().description;
        return false;
    }
    return true;
}

void BenchServer::setIni(const QString& section, const QString& key, const QString& value) {
    WriteIni(iniFile(home_), section, key, value);
}

bool BenchServer::start(QString* why) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The server's config folder is placed inside the temporary home, and the offscreen platform
    // means no display is needed.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process_.setProcessEnvironment(env);
    process_.setStandardOutputFile(home_.filePath(QStringLiteral("stdout.txt")));
    process_.setStandardErrorFile(home_.filePath(QStringLiteral("stderr.txt")));
    process_.start(QStringLiteral(TCPSRV_BIN),
                   {QStringLiteral("--home"), home_.path(), QStringLiteral("--headless"),
                    QStringLiteral("--start-delay"), QStringLiteral("0")});
    if (!process_.waitForStarted(5000)) {
        *why = QStringLiteral("tcpsrv did not start");
        return false;
    }
    // Ready once a login is answered: the port opens before the databases.
    const int64_t deadline = nowNs() + 30'000'000'000LL;
    while (nowNs() < deadline && process_.state() == QProcess::Running) {
        const int fd = connectLoopback(port_);
        if (fd >= 0) {
            QByteArray pending, reply;
            // This is the same login and "00" check at index 10 that the command-line client
            // makes.
            const bool ok = roundTrip(fd, &pending, QByteArrayLiteral("QV35TCPCNT009416\x03"), &reply) &&
                            reply.mid(10, 2) == "00";
            ::close(fd);
            if (ok) return true;
        }
        QThread::msleep(50);
    }
    *why = QStringLiteral("tcpsrv did not come up: ") +
           QString::fromUtf8(QFile(home_.filePath(QStringLiteral("stderr.txt"))).exists() ? "see its stderr"
                                                                                          : "");
    return false;
}

void BenchServer::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    // Asks the server to terminate first, waiting 10 s before killing it and then waiting up to 5
    // s more.
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

double cpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // An unreadable or short stat gives 0 seconds.
    if (fields.size() < 13) return 0;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks; // utime, stime
}

long peakKiB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace bench
