/*
 * Builds a two-node PostgreSQL cluster for tests from the pg_ctl command in TCPSRV_TEST_PG_CTL:
 * the constructor splits that command into an account prefix and the binary folder, and start runs
 * initdb, starts the primary, creates the tcpsrv role and the shop, copies the primary with
 * pg_basebackup, starts the standby and turns on synchronous replication. Each tool runs through
 * runTool with the runAs_ prefix, and a node's started flag decides whether the destructor stops
 * it. begin, finished and result drive one pg_ctl at a time in control_.
 */
#include "support/ReplicatedPostgres.h"

#include "db/DbConnection.h"
#include "support/ServerProcess.h"
#include "support/ShopDbTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

namespace tcpsrv::test {

ReplicatedPostgres::ReplicatedPostgres() {
    // The pg_ctl command of the test server names the binaries and the
    // account they run as ("env -u TCPSRV_TEST_RUN runuser -u postgres --
    // .../bin/pg_ctl -D ..."). This pair keeps the run's marker: it is the
    // test's own and goes with it.
    const QStringList words = qEnvironmentVariable("TCPSRV_TEST_PG_CTL").split(u' ', Qt::SkipEmptyParts);
    // Starting at word 3 drops 'env -u NAME', so tools started here inherit that variable; every
    // word before the pg_ctl path goes to runAs_, e.g. 'env -u X runuser -u postgres --
    // /x/bin/pg_ctl -D d' gives runAs_ 'runuser -u postgres --' and binaries_ '/x/bin'.
    qsizetype i = 0;
    if (words.value(0) == u"env" && words.value(1) == u"-u") i = 3;
    for (; i < words.size(); ++i) {
        if (words[i].endsWith(QStringLiteral("/pg_ctl"))) {
            binaries_ = QFileInfo(words[i]).path();
            break;
        }
        runAs_ << words[i];
    }
    // owner_ is the word after '-u' in the prefix; with no prefix it stays empty and makeFolder
    // leaves ownership alone.
    const qsizetype user = runAs_.indexOf(QStringLiteral("-u"));
    owner_ = user >= 0 ? runAs_.value(user + 1) : QString();
}

ReplicatedPostgres::~ReplicatedPostgres() {
    // Waits up to two minutes for a pending begin() first, then stops the standby before the
    // primary, and only nodes whose started flag is still set.
    if (control_.state() != QProcess::NotRunning) control_.waitForFinished(120000);
    for (Node node : {Standby, Primary}) {
        if (nodes_[node].started)
            runTool(pgCtl(node, QStringLiteral("stop -m immediate"))
                    << QStringLiteral("-t") << QStringLiteral("60"));
    }
}

bool ReplicatedPostgres::available() {
    return !qEnvironmentVariable("TCPSRV_TEST_PG_CTL").isEmpty();
}

// Every call names the node's data folder, logs to server.log in its folder and waits (-w); the
// caller's words are split on spaces, so 'stop -m fast' becomes three arguments.
QStringList ReplicatedPostgres::pgCtl(Node node, const QString& arguments) const {
    return QStringList{binaries_ + QStringLiteral("/pg_ctl"),
                       QStringLiteral("-D"),
                       data(node),
                       QStringLiteral("-l"),
                       nodes_[node].folder + QStringLiteral("/server.log"),
                       QStringLiteral("-w")} +
           arguments.split(u' ', Qt::SkipEmptyParts);
}

// Merged channels put output and errors into one text; the result is empty only for a normal exit
// with code 0, and a tool that outlasts the timeout is killed and reported as not ending.
QString ReplicatedPostgres::runTool(const QStringList& command, int timeoutMs) const {
    const QStringList all = runAs_ + command;
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    // The first word is the prefix's program when runAs_ is set, otherwise the tool itself.
    tool.start(all.front(), all.mid(1));
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished();
        return command.join(u' ') + QStringLiteral(": did not end");
    }
    if (tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0) return {};
    return command.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(tool.readAll());
}

// A folder the server's account owns, alone.
bool ReplicatedPostgres::makeFolder(const QString& path, QString* why) const {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(path)) {
        *why = QStringLiteral("cannot make ") + path;
        return false;
    }
    // With an owner, the folder goes to that account's uid and gid; an unknown account name fails
    // like a failed chown.
    if (!owner_.isEmpty()) {
        const passwd* account = ::getpwnam(owner_.toLocal8Bit().constData());
        if (!account || ::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) != 0) {
            *why = QStringLiteral("cannot give %1 to %2").arg(path, owner_);
            return false;
        }
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

bool ReplicatedPostgres::appendSettings(Node node, const QString& lines, QString* why) const {
    QFile conf(data(node) + QStringLiteral("/postgresql.conf"));
    // Appended after initdb's defaults, so these lines win over earlier settings of the same name;
    // a short write counts as failure.
    if (!conf.open(QIODevice::Append) || conf.write(lines.toUtf8()) != lines.toUtf8().size()) {
        *why = QStringLiteral("cannot write ") + conf.fileName();
        return false;
    }
    return true;
}

QString ReplicatedPostgres::adminString(Node node) const {
    // Connects as postgres without a password, which initdb's --auth=trust allows.
    return QStringLiteral("Provider=PostgreSQL;Data Source=127.0.0.1;Port=%1;Initial Catalog=postgres;User "
                          "ID=postgres")
        .arg(nodes_[node].port);
}

QString ReplicatedPostgres::shopStringOn(Node node) const {
    return QStringLiteral("Provider=PostgreSQL;Data Source=127.0.0.1;Port=%1;Initial Catalog=%2;User "
                          "ID=tcpsrv;Password=tcpsrv")
        .arg(nodes_[node].port)
        .arg(database_);
}

QString ReplicatedPostgres::shopString(Node first) const {
    // The other node is listed second, e.g. Standby first gives Port=standby port,primary port.
    const Node second = first == Primary ? Standby : Primary;
    return QStringLiteral("Provider=PostgreSQL;Data Source=127.0.0.1,127.0.0.1;Port=%1,%2;Initial "
                          "Catalog=%3;User ID=tcpsrv;Password=tcpsrv")
        .arg(nodes_[first].port)
        .arg(nodes_[second].port)
        .arg(database_);
}

bool ReplicatedPostgres::start(const QString& database, QString* why) {
    if (binaries_.isEmpty()) {
        *why = QStringLiteral("TCPSRV_TEST_PG_CTL names no pg_ctl");
        return false;
    }
    if (!root_.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    database_ = database;
    // The server's account reaches its folders through the root.
    QFile::setPermissions(root_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther);
    nodes_[Primary].folder = root_.filePath(QStringLiteral("primary"));
    nodes_[Standby].folder = root_.filePath(QStringLiteral("standby"));
    // Each node gets its own port and folder before any tool runs, because the settings below name
    // both.
    for (Node node : {Primary, Standby}) {
        nodes_[node].port = freePort();
        if (!makeFolder(nodes_[node].folder, why)) return false;
    }
    // Each server listens only on loopback at its own port and keeps its Unix socket in its own
    // folder.
    const auto settings = [this](Node node) {
        return QStringLiteral("\nlisten_addresses = '127.0.0.1'\nport = %1\nunix_socket_directories = '%2'\n")
            .arg(nodes_[node].port)
            .arg(nodes_[node].folder);
    };

    // The primary. Its role and shop are made before the copy, so the
    // standby has them from the start.
    *why = runTool({binaries_ + QStringLiteral("/initdb"), QStringLiteral("-D"), data(Primary),
                    QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("--auth=trust"),
                    QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8")});
    // runTool returns the failure text, so an empty why means initdb worked.
    if (!why->isEmpty()) return false;
    if (!appendSettings(Primary, settings(Primary), why)) return false;
    *why = runTool(pgCtl(Primary, QStringLiteral("start -t 60")));
    if (!why->isEmpty()) return false;
    // Set as soon as pg_ctl succeeds so the destructor stops the primary even if a later step
    // fails.
    nodes_[Primary].started = true;
    {
        // As superuser postgres, this creates the tcpsrv login that the shop is then built
        // through.
        DbConnection admin;
        OpError error;
        if (!admin.open(adminString(Primary), &error)) {
            *why = error.description;
            return false;
        }
        const DbResult role =
            admin.execute(QStringLiteral("CREATE ROLE tcpsrv LOGIN PASSWORD 'tcpsrv' SUPERUSER"));
        if (!role.ok()) {
            *why = role.error().description;
            return false;
        }
    }
    QString shop;
    // The shop is built on the primary only; the standby receives it with the base backup.
    if (!freshPostgresShopOn(QStringLiteral("Provider=PostgreSQL;Data Source=127.0.0.1;Port=%1;Initial "
                                            "Catalog=postgres;User ID=tcpsrv;Password=tcpsrv")
                                 .arg(nodes_[Primary].port),
                             database, &shop, why))
        return false;

    // The standby: a copy of the primary that follows its WAL stream, under
    // the name the primary waits for.
    const QString standbyData = data(Standby);
    *why = runTool({binaries_ + QStringLiteral("/pg_basebackup"), QStringLiteral("-h"),
                    QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(nodes_[Primary].port),
                    QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-D"), standbyData,
                    QStringLiteral("-R"), QStringLiteral("-X"), QStringLiteral("stream"),
                    QStringLiteral("-c"), QStringLiteral("fast")});
    // pg_basebackup's -R writes the standby's connection settings and signal file, -X stream
    // copies WAL during the backup, and -c fast asks for an immediate checkpoint.
    if (!why->isEmpty()) return false;
    // 'standby1' is the name synchronous_standby_names and the pg_stat_replication query below
    // both look for.
    if (!appendSettings(Standby, settings(Standby) + QStringLiteral("cluster_name = 'standby1'\n"), why))
        return false;
    *why = runTool(pgCtl(Standby, QStringLiteral("start -t 60")));
    if (!why->isEmpty()) return false;
    nodes_[Standby].started = true;

    // From now on every commit on the primary waits for the standby. Set on
    // the primary alone: the standby, once promoted, has nobody to wait for.
    DbConnection admin;
    OpError error;
    if (!admin.open(adminString(Primary), &error)) {
        *why = error.description;
        return false;
    }
    // ALTER SYSTEM only writes postgresql.auto.conf; pg_reload_conf makes the running primary read
    // it, and either failing ends the start.
    for (const char* sql :
         {"ALTER SYSTEM SET synchronous_standby_names = 'standby1'", "SELECT pg_reload_conf()"}) {
        const DbResult r = admin.execute(QLatin1String(sql));
        if (!r.ok()) {
            *why = r.error().description;
            return false;
        }
    }
    QString state;
    // Polls for up to a minute until the standby's row reads 'streaming sync'; while no row comes
    // back, state holds the result's error description, which the failure message then carries.
    const bool synchronous = QTest::qWaitFor(
        [&] {
            DbResult r =
                admin.execute(QStringLiteral("SELECT state || ' ' || sync_state FROM pg_stat_replication "
                                             "WHERE application_name = 'standby1'"));
            state = r.next() ? r.text(0) : r.error().description;
            return state == u"streaming sync";
        },
        60000);
    if (!synchronous) *why = QStringLiteral("the standby does not replicate synchronously: ") + state;
    return synchronous;
}

// The arguments and node are kept so result can name the command and clear the node's started flag
// after a stop.
void ReplicatedPostgres::begin(Node node, const QString& arguments) {
    controlWhat_ = arguments;
    controlNode_ = node;
    const QStringList all = runAs_ + pgCtl(node, arguments);
    control_.setProcessChannelMode(QProcess::MergedChannels);
    control_.start(all.front(), all.mid(1));
}

bool ReplicatedPostgres::finished() {
    // waitForFinished(0) notices a process that has ended without blocking.
    return control_.state() == QProcess::NotRunning || control_.waitForFinished(0);
}

QString ReplicatedPostgres::result() {
    // Waits up to two minutes more; only a stop that ends with code 0 clears started, so the
    // destructor does not stop that node again, while promote and other commands leave the flag as
    // it is.
    if (control_.state() != QProcess::NotRunning && !control_.waitForFinished(120000))
        return QStringLiteral("pg_ctl %1 did not end").arg(controlWhat_);
    if (control_.exitStatus() != QProcess::NormalExit || control_.exitCode() != 0)
        return QStringLiteral("pg_ctl %1: %2").arg(controlWhat_, QString::fromLocal8Bit(control_.readAll()));
    if (controlWhat_.startsWith(QStringLiteral("stop"))) nodes_[controlNode_].started = false;
    return {};
}

} // namespace tcpsrv::test
