/*
 * Test helpers around the server binary: ServerProcess makes a demo home with --create-demo, sets
 * its INI port from freePort, launches the binary headless with a notify socket, then waits for
 * the status line, the open port and READY=1. Output and errors come from files when outputFile_
 * is set, otherwise from the pipes accumulated in output_ and errors_. Client speaks the wire
 * format of Big5 text ended by byte 3, and storedDishes and useShopOn read or choose the shop
 * database.
 */
#include "support/ServerProcess.h"

#include "support/NotifySocket.h"

#include "base/Ini.h"
#include "text/Big5.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTest>

namespace tcpsrv::test {

namespace {
// A missing or unreadable file reads as empty, so output() and errors() give empty text before the
// server writes anything.
QByteArray readWholeFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Header and dish fields are tab-joined and separated by ';' after the fixed prefix, e.g. table
// 'A1' and tblNo 5 give header fields '3', '5', 'A1', and 'A1' also opens the dish line.
QString oneDishOrder(const QString& table, int tblNo, const QString& dish) {
    const QChar tab(9);
    return QStringLiteral("QV35ORDERB00") +
           QStringList{QStringLiteral("3"),   QString::number(tblNo), table,
                       QStringLiteral("2"),   QStringLiteral("10"),   QStringLiteral("U1"),
                       QStringLiteral("POS1")}
               .join(tab) +
           u';' +
           QStringList{table,
                       QStringLiteral("1"),
                       dish,
                       QStringLiteral("N"),
                       QStringLiteral("10"),
                       QStringLiteral("1"),
                       QStringLiteral("10"),
                       QString(),
                       QStringLiteral("大"),
                       QStringLiteral("PK"),
                       QStringLiteral("POS1"),
                       QString(),
                       QString(),
                       QStringLiteral("C01"),
                       QStringLiteral("K1")}
               .join(tab);
}

// A port below the range the system takes the local ports of outgoing
// connections from, so no client socket of this machine (the tests' own, the
// databases') can hold it before the server listens on it; free when it is
// chosen, and never handed out twice by this process.
quint16 freePort() {
    // The static set and mutex keep the ports already handed out across calls and threads.
    static QMutex mutex;
    static QSet<quint16> given;
    QMutexLocker lock(&mutex);
    // 32768 is used when the range file cannot be read; otherwise its first number is taken, e.g.
    // '32768 60999' gives 32768.
    int lowest = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        lowest = QString::fromLatin1(range.readAll()).simplified().section(u' ', 0, 0).toInt();
    // Random ports are drawn from 10000 up to just below that number, only when that leaves over
    // 1000 of them; each try probes with a listen on all addresses that closes with probe.
    if (lowest > 11000) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            const auto port =
                static_cast<quint16>(10000 + QRandomGenerator::global()->bounded(lowest - 10000));
            if (given.contains(port)) continue;
            QTcpServer probe;
            if (!probe.listen(QHostAddress::Any, port)) continue;
            given.insert(port);
            return port;
        }
    }
    // After 200 failed draws or a narrow range, the system picks a free loopback port, which is
    // not added to given.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

ServerProcess::ServerProcess() {
    QProcess demo;
    // Makes the demo home, waiting up to 30 seconds, before the INI edits below write into it.
    demo.start(QStringLiteral(TCPSRV_BIN), {QStringLiteral("--create-demo"), home_.path()});
    demo.waitForFinished(30000);
    port_ = freePort();
    setIni(QStringLiteral("PARAM"), QStringLiteral("PORTNO"), QString::number(port_));
    // The demo's web console stays off unless a test opens it on a port of its own.
    setIni(QStringLiteral("PARAM"), QStringLiteral("WebPort"), QStringLiteral("0"));
}

ServerProcess::~ServerProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void ServerProcess::setIni(const QString& section, const QString& key, const QString& value) {
    // A failed write only warns, so the server then runs with the demo's value.
    if (!WriteIni(home_.filePath(QStringLiteral("tcpsrv.INI")), section, key, value))
        qWarning("cannot write the test server's INI");
}

QByteArray ServerProcess::homeFile(const QString& name) const {
    QFile f(home_.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool ServerProcess::launch(const QStringList& extraArgs) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    // A test that sets NOTIFY_SOCKET itself keeps it; otherwise a fresh socket in the home folder
    // receives notifications, and if it cannot bind the variable stays unset and waitUntilReady
    // skips its wait.
    if (!env_.contains(QStringLiteral("NOTIFY_SOCKET"))) {
        notify_ = std::make_unique<NotifySocket>(home_.filePath(QStringLiteral("notify.sock")));
        if (notify_->isValid()) env.insert(QStringLiteral("NOTIFY_SOCKET"), notify_->address());
    }
    // The test's own variables go in last, overriding the system environment and the values set
    // above.
    env.insert(env_);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // With an output file, stdout goes there and stderr to the same name plus '.stderr', and
    // output() and errors() reread those files.
    if (!outputFile_.isEmpty()) {
        process_.setStandardOutputFile(outputFile_);
        process_.setStandardErrorFile(outputFile_ + QStringLiteral(".stderr"));
    }
    const QStringList args = QStringList{QStringLiteral("--home"), home_.path(), QStringLiteral("--headless"),
                                         QStringLiteral("--start-delay"), QStringLiteral("0")} +
                             extraArgs;
    // A launcher's first word is the program, and the binary with its arguments follows the
    // launcher's other words.
    if (launcher_.isEmpty())
        process_.start(QStringLiteral(TCPSRV_BIN), args);
    else
        process_.start(launcher_.first(), launcher_.mid(1) + QStringList{QStringLiteral(TCPSRV_BIN)} + args);
    return process_.waitForStarted(5000);
}

bool ServerProcess::start(const QStringList& extraArgs, bool watchOutput) {
    if (!launch(extraArgs)) return false;
    // One 15-second deadline covers the status line, the open port and readiness together.
    QDeadlineTimer deadline(15000);
    // The wait also ends when the process exits, and the state check below then fails the start.
    if (watchOutput && !QTest::qWaitFor(
                           [&] {
                               return output().contains(QStringLiteral("服務已啟動")) ||
                                      process_.state() != QProcess::Running;
                           },
                           static_cast<int>(deadline.remainingTime())))
        return false;
    if (process_.state() != QProcess::Running) return false;
    // The status line comes just before the port opens.
    return QTest::qWaitFor(
               [&] {
                   if (process_.state() != QProcess::Running) return true; // no use waiting longer
                   // Each try connects a fresh socket, waiting up to a second.
                   QTcpSocket probe;
                   probe.connectToHost(QHostAddress::LocalHost, port_);
                   return probe.waitForConnected(1000);
               },
               static_cast<int>(deadline.remainingTime())) &&
           process_.state() == QProcess::Running && waitUntilReady(deadline);
}

// A server whose databases cannot open never says it is ready; it still
// listens, and the tests that start one expect that, so its start counts
// once the wait is over.
bool ServerProcess::waitUntilReady(const QDeadlineTimer& deadline) {
    // Without a valid notify socket there is nothing to wait for, so the start counts once the
    // port answers.
    if (!notify_ || !notify_->isValid()) return true;
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        // Each datagram is split on newlines, since one may carry several assignments beside
        // READY=1.
        for (const auto& message : notify_->collect(50))
            if (message.text.split('\n').contains("READY=1")) return true;
    }
    return process_.state() == QProcess::Running;
}

QString ServerProcess::errors() {
    // File mode rereads the whole stderr file on each call; pipe mode appends what is new to
    // errors_ and returns everything so far.
    if (!outputFile_.isEmpty())
        return QString::fromUtf8(readWholeFile(outputFile_ + QStringLiteral(".stderr")));
    errors_ += QString::fromUtf8(process_.readAllStandardError());
    return errors_;
}

bool ServerProcess::waitForError(const QString& text, int timeoutMs) {
    return QTest::qWaitFor([&] { return errors().contains(text); }, timeoutMs);
}

// On the event loop, so the output that arrives meanwhile is read.
bool ServerProcess::waitForOutput(const QString& text, int times, int timeoutMs) {
    // Counts occurrences, so times 2 waits until the text has appeared twice.
    return QTest::qWaitFor([&] { return output().count(text) >= times; }, timeoutMs);
}

QString ServerProcess::output() {
    if (!outputFile_.isEmpty()) return QString::fromUtf8(readWholeFile(outputFile_));
    output_ += QString::fromUtf8(process_.readAllStandardOutput());
    return output_;
}

bool ServerProcess::stop() {
    // Success needs a normal exit with code 0 within ten seconds of terminate.
    process_.terminate();
    return process_.waitForFinished(10000) && process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == 0;
}

bool Client::connectTo(quint16 port, int timeoutMs, const QHostAddress& from) {
    // Binding first makes the connection come from the given local address; a null address leaves
    // the choice to the system.
    if (!from.isNull() && !socket_.bind(from)) return false;
    socket_.connectToHost(QHostAddress::LocalHost, port);
    return socket_.waitForConnected(timeoutMs);
}

void Client::sendRaw(const QByteArray& bytes) {
    socket_.write(bytes);
    socket_.waitForBytesWritten(1000);
}

void Client::send(const QString& message) {
    // Messages travel Big5-encoded and end with byte 3.
    sendRaw(toBig5(message) + '\x03');
}

QByteArray Client::readReply(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // Bytes after the first byte 3 stay in pending_ for the next call, e.g. 'AB\x03CD' returns
    // 'AB\x03' and keeps 'CD'.
    while (!pending_.contains('\x03')) {
        if (deadline.hasExpired()) return {};
        // Buffered bytes are read before any wait; an expired deadline or a quiet socket returns
        // empty and keeps the partial reply.
        if (socket_.bytesAvailable() == 0 &&
            !socket_.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return {};
        pending_ += socket_.readAll();
    }
    const qsizetype etx = pending_.indexOf('\x03');
    const QByteArray reply = pending_.left(etx + 1);
    pending_.remove(0, etx + 1);
    return reply;
}

QString Client::request(const QString& message, int timeoutMs) {
    send(message);
    return fromBig5(readReply(timeoutMs)).remove(QChar(3));
}

bool Client::login(const QString& password) {
    // Login counts as accepted when the reply's characters at positions 10 and 11 read '00'.
    return request(QStringLiteral("QV35TCPCNT00") + password).mid(10, 2) == QLatin1String("00");
}

bool Client::waitClosed(int timeoutMs) {
    // Checked first because waitForDisconnected returns false for a socket that is not connected.
    if (socket_.state() == QAbstractSocket::UnconnectedState) return true;
    return socket_.waitForDisconnected(timeoutMs);
}

QHash<QString, int> storedDishes(const QString& shop) {
    QHash<QString, int> counts;
    DbConnection db;
    OpError error;
    if (!db.open(shop, &error)) {
        // The failure goes to GoogleTest and an empty count is returned, so the caller's own
        // checks show the mismatch.
        ADD_FAILURE() << error.description.toStdString();
        return counts;
    }
    DbResult rows =
        db.execute(QStringLiteral("SELECT ItemName, COUNT(*) AS n FROM ORDERI GROUP BY ItemName"));
    // Maps each ItemName in ORDERI to its row count.
    while (rows.next())
        counts.insert(rows.text(0), rows.value(1).toInt());
    EXPECT_TRUE(rows.ok()) << rows.error().description.toStdString();
    return counts;
}

bool useShopOn(ServerProcess& server, DbEngine engine, const QString& postgresDatabase, QString* shop,
               QString* why) {
    // Any other engine uses shop.db in the server's home and leaves the INI untouched.
    if (engine != DbEngine::PostgreSQL) {
        *shop = QStringLiteral("Provider=SQLite;Data Source=") + server.home() + QStringLiteral("/shop.db");
        return true;
    }
    if (!freshPostgresShop(postgresDatabase, shop, why)) return false;
    // Both INI keys point the server at the fresh database.
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNT"), *shop);
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"), *shop);
    return true;
}

} // namespace tcpsrv::test
