// tcpsrv-cli: sends one command to a running server and prints the reply.
// For installers checking a server, and for the tests.
#include "text/Big5.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTextStream>

#include <cstdio>

using namespace tcpsrv;

namespace {

constexpr char kEtx = '\x03';

int usage(QTextStream& err) {
    err << "usage: tcpsrv-cli [--host H] [--port P] [--apid QV35] [--password PW] [--timeout SECONDS] [--raw]\n"
           "                  COMMAND [SELECTOR] [DATA]\n";
    return 2;
}

// Reads one reply up to and including its ETX; empty on timeout or close.
QByteArray readReply(QTcpSocket& socket, int timeoutMs) {
    QByteArray reply;
    while (!reply.contains(kEtx)) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeoutMs)) return {};
        reply += socket.readAll();
    }
    return reply;
}

QString resultCode(const QByteArray& reply) { return fromBig5(reply).mid(10, 2); }

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 3501;
    QString apid = QStringLiteral("QV35");
    QString password = QStringLiteral("9416");
    int timeoutMs = 30000;
    bool raw = false;
    QStringList words;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto next = [&](QString* value) {
            if (i + 1 >= args.size()) return false;
            *value = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--host") && next(&v)) host = v;
        else if (a == QLatin1String("--port") && next(&v)) port = static_cast<quint16>(v.toUInt());
        else if (a == QLatin1String("--apid") && next(&v)) apid = v;
        else if (a == QLatin1String("--password") && next(&v)) password = v;
        else if (a == QLatin1String("--timeout") && next(&v)) timeoutMs = v.toInt() * 1000;
        else if (a == QLatin1String("--raw")) raw = true;
        else if (a.startsWith(QLatin1String("--"))) return usage(err);
        else words << a;
    }
    if (words.isEmpty() || words.size() > 3 || port == 0) return usage(err);
    const QString command = words[0];
    const QString selector = words.value(1, QStringLiteral("00"));
    const QString data = words.value(2);

    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(timeoutMs)) {
        err << "cannot connect to " << host << ':' << port << ": " << socket.errorString() << '\n';
        return 2;
    }
    auto exchange = [&](const QString& request) {
        socket.write(toBig5(request) + kEtx);
        return readReply(socket, timeoutMs);
    };

    const QByteArray login = exchange(apid + QStringLiteral("TCPCNT00") + password);
    if (login.isEmpty()) {
        err << "no reply to the login\n";
        return 2;
    }
    QByteArray reply = resultCode(login) == QLatin1String("00") && command.toUpper() != QLatin1String("TCPCNT")
                           ? exchange(apid + command + selector + data)
                           : login;
    if (reply.isEmpty()) {
        err << "no reply\n";
        return 2;
    }
    if (raw) {
        std::fwrite(reply.constData(), 1, static_cast<size_t>(reply.size()), stdout);
    } else {
        QString text = fromBig5(reply);
        text.remove(QChar(kEtx));
        text.replace(QLatin1Char(';'), QLatin1Char('\n'));
        out << text << '\n';
    }
    return resultCode(reply) == QLatin1String("00") ? 0 : 1;
}
