#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

#include "support/ShopDbTest.h"

namespace tcpsrv::test {

class NotifySocket;

// A real tcpsrv process on 127.0.0.1 with a demo home of its own.
class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();

    // Sets an INI value before start().
    void setIni(const QString& section, const QString& key, const QString& value);
    // Sets an environment variable of the server before start().
    void setEnv(const QString& name, const QString& value) { env_.insert(name, value); }
    void unsetEnv(const QString& name) { env_.remove(name); }
    // Sends the server's stdout to a file (read back by output()), and its
    // stderr to the same path with ".stderr" added (read back by errors()),
    // before start(). For a test that talks to the server for long without
    // running its event loop: a pipe nobody reads fills up, and the server
    // then waits in its writes.
    void setOutputFile(const QString& path) { outputFile_ = path; }
    // Runs the server through this program and its arguments (for example
    // setpriv, to take a capability away from it).
    void setLauncher(const QStringList& launcher) { launcher_ = launcher; }
    // The bytes of a file in the server's home ("tcpsrv.ERR").
    QByteArray homeFile(const QString& name) const;
    // Starts the server and waits until it serves: its start line on stdout
    // (unless its stdout goes elsewhere), its port taking connections, and
    // its readiness notice, which comes once the databases are open, so the
    // first request never waits behind the start-up.
    bool start(const QStringList& extraArgs = {}, bool watchOutput = true);
    // Only starts the process (for a server that is not expected to listen).
    bool launch(const QStringList& extraArgs = {});
    // SIGTERM and wait; true when it ended cleanly.
    bool stop();

    quint16 port() const { return port_; }
    QString home() const { return home_.path(); }
    QString configHome() const { return home_.filePath(QStringLiteral("config")); }
    QProcess& process() { return process_; }
    QString output(); // everything printed on stdout so far
    QString errors(); // everything printed on stderr so far
    bool waitForError(const QString& text, int timeoutMs = 10000);
    // Waits until stdout holds the text at least `times` times.
    bool waitForOutput(const QString& text, int times = 1, int timeoutMs = 10000);

private:
    bool waitUntilReady(const QDeadlineTimer& deadline);

    QTemporaryDir home_;
    std::unique_ptr<NotifySocket> notify_; // ours, unless a test gave NOTIFY_SOCKET
    QProcess process_;
    quint16 port_ = 0;
    QProcessEnvironment env_;
    QString outputFile_;
    QStringList launcher_;
    QString output_;
    QString errors_;
};

// A port for a test's server to listen on: free now, and outside the range
// outgoing connections take their local ports from.
quint16 freePort();

// Points the server's main and menu databases at the engine's shop: a fresh
// PostgreSQL database of that name (TCPSRV_TEST_PG must be set), or the
// home's own SQLite file. The connection string goes to *shop.
// How many ORDERI rows each dish (item name) has in the shop of the
// connection string; a failure to read fails the test.
QHash<QString, int> storedDishes(const QString& shop);

bool useShopOn(ServerProcess& server, DbEngine engine, const QString& postgresDatabase, QString* shop,
               QString* why);

// One terminal connection.
class Client {
public:
    // From the given local address when one is given (another loopback
    // address, 127.0.0.2, is another client to the server).
    bool connectTo(quint16 port, int timeoutMs = 5000, const QHostAddress& from = QHostAddress());
    void sendRaw(const QByteArray& bytes);
    void send(const QString& message); // encodes and appends ETX
    // Reads up to and including the next ETX; empty on timeout.
    QByteArray readReply(int timeoutMs = 5000);
    // send() then readReply(), decoded without the ETX.
    QString request(const QString& message, int timeoutMs = 5000);
    bool login(const QString& password = QStringLiteral("9416"));
    // True when the server closed the connection (or it is gone) within the time.
    bool waitClosed(int timeoutMs = 3000);
    QTcpSocket& socket() { return socket_; }

private:
    QTcpSocket socket_;
    QByteArray pending_;
};

quint16 freePort();

// An ORDERB (with its APID and selector) of one dish, quantity 1 at 10, for
// the kitchen ("PK"), at area 3, table number tblNo, table name table.
QString oneDishOrder(const QString& table, int tblNo, const QString& dish);

} // namespace tcpsrv::test
