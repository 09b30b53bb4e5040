// tcpsrv-cli: sends one command to a running server and prints the reply.
// For installers checking a server, and for the tests.
#include "text/Big5.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>
#include <QTextStream>

#include <cstdio>

using namespace tcpsrv;

namespace {

// Each request and each reply ends with this byte; readReply stops at it and the echo loop splits
// the replies on it.
constexpr char kEtx = '\x03';

int usage(QTextStream& err) {
    err << "usage: tcpsrv-cli [--host H] [--port P] [--apid QV35] [--password PW] [--timeout SECONDS] "
           "[--raw]\n"
           "                  [--data-file FILE] COMMAND [SELECTOR] [DATA]\n"
           "  --data-file: the data from a text file, one record per line (fields separated\n"
           "               by tabs, as a terminal sends them); the lines are joined with ';'\n";
    // Exit code 2 is shared by bad arguments, unreadable data files, failed connections and
    // missing replies. It stays apart from 1, which means the server answered with a failure.
    return 2;
}

// The records of a data file joined as a terminal sends them.
bool readDataFile(const QString& path, QString* data) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // For example, "a\tb\r\nc\n" gives "a\tb", "c" and an empty record. The loop below strips the
    // "\r", the check after it drops the empty last record, and the join gives "a\tb;c".
    QStringList records = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString& record : records)
        if (record.endsWith(QLatin1Char('\r'))) record.chop(1);
    if (!records.isEmpty() && records.last().isEmpty()) records.removeLast(); // the file's last line end
    *data = records.join(QLatin1Char(';'));
    return true;
}

// Commands that may answer with more than one message: an acknowledgement
// then a failure envelope, or rows then a record count.
bool answersMoreThanOnce(const QString& command) {
    // The command word is compared without regard to case, so "orderb" also waits for the extra
    // messages.
    const QString word = command.toUpper();
    return word == QLatin1String("ORDERB") || word == QLatin1String("RTNODR") ||
           word == QLatin1String("QRYODR");
}

// Reads one reply up to and including its ETX; empty on timeout or close.
QByteArray readReply(QTcpSocket& socket, int timeoutMs) {
    QByteArray reply;
    while (!reply.contains(kEtx)) {
        // Waiting happens only when nothing is buffered. Each wait gets the full timeout, so a
        // reply that arrives in pieces can take longer than timeoutMs in total.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeoutMs)) return {};
        reply += socket.readAll();
    }
    return reply;
}

QString resultCode(const QByteArray& reply) {
    // Returns characters 10 and 11 of the decoded reply. Callers treat "00" there as success.
    return fromBig5(reply).mid(10, 2);
}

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
    QString dataFile;
    QStringList words;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Consumes the following argument as the option's value by advancing i. When no value
        // follows, it returns false, so a trailing "--host" falls through to the "--" branch and
        // prints the usage.
        auto next = [&](QString* value) {
            if (i + 1 >= args.size()) return false;
            *value = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--host") && next(&v))
            host = v;
        else if (a == QLatin1String("--port") && next(&v))
            port = static_cast<quint16>(v.toUInt());
        else if (a == QLatin1String("--apid") && next(&v))
            apid = v;
        else if (a == QLatin1String("--password") && next(&v))
            password = v;
        else if (a == QLatin1String("--timeout") && next(&v))
            timeoutMs = v.toInt() * 1000;
        else if (a == QLatin1String("--raw"))
            raw = true;
        else if (a == QLatin1String("--data-file") && next(&v))
            dataFile = v;
        else if (a.startsWith(QLatin1String("--")))
            return usage(err);
        else
            words << a;
    }
    // toUInt gives 0 for text that is not a number, and "--port 65536" also wraps to 0 in the
    // cast. Both cases end in the usage text.
    if (words.isEmpty() || words.size() > 3 || port == 0) return usage(err);
    const QString command = words[0];
    const QString selector = words.value(1, QStringLiteral("00"));
    QString data = words.value(2);
    if (!dataFile.isEmpty()) {
        // A data file and a DATA word would both fill data, so giving both is refused.
        if (words.size() > 2) return usage(err);
        if (!readDataFile(dataFile, &data)) {
            err << "cannot read " << dataFile << '\n';
            return 2;
        }
    }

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

    // Every run logs in first. The command only goes out after a successful login.
    const QByteArray login = exchange(apid + QStringLiteral("TCPCNT00") + password);
    if (login.isEmpty()) {
        err << "no reply to the login\n";
        return 2;
    }
    // If the login fails, or the command is itself the login, the login's reply is printed and
    // judged, and no second request is sent.
    QByteArray reply =
        resultCode(login) == QLatin1String("00") && command.toUpper() != QLatin1String("TCPCNT")
            ? exchange(apid + command + selector + data)
            : login;
    if (reply.isEmpty()) {
        err << "no reply\n";
        return 2;
    }
    bool failed = resultCode(reply) != QLatin1String("00");
    // The echo is sent only when the command was actually sent, that is, after a successful login.
    if (answersMoreThanOnce(command) && resultCode(login) == QLatin1String("00")) {
        // Replies keep the order of the requests: whatever the command still
        // sends arrives before the answer to an echo sent after it.
        const QByteArray echoHeader = toBig5(apid + QStringLiteral("ECHOSV"));
        socket.write(toBig5(apid + QStringLiteral("ECHOSV00")) + kEtx);
        for (;;) {
            // Searching from size()-2 skips the reply's final ETX. For example, "AB\x03CD\x03"
            // gives end 3 and the message "CD\x03". With a single message, lastIndexOf returns -1
            // and end is 0.
            const qsizetype end = reply.lastIndexOf(kEtx, reply.size() - 2) + 1; // start of the last message
            if (reply.mid(end).startsWith(echoHeader)) {
                // The echo's own reply is cut off, so only the command's messages are printed.
                reply.truncate(end);
                break;
            }
            const QByteArray more = readReply(socket, timeoutMs);
            if (more.isEmpty()) {
                err << "no reply to the echo\n";
                return 2;
            }
            reply += more;
        }
        // Every message's result code is checked, and any one that is not "00" makes the run fail.
        // Empty pieces and pieces starting with ';' are skipped.
        for (const QByteArray& message : reply.split(kEtx))
            if (!message.isEmpty() && !message.startsWith(';') && resultCode(message) != QLatin1String("00"))
                failed = true;
    }
    if (raw) {
        // Raw output is the Big5 bytes exactly as received, ETX bytes included.
        std::fwrite(reply.constData(), 1, static_cast<size_t>(reply.size()), stdout);
    } else {
        QString text = fromBig5(reply);
        text.remove(QChar(kEtx));
        // Each ';' starts a new output line.
        text.replace(QLatin1Char(';'), QLatin1Char('\n'));
        out << text << '\n';
    }
    // 0 when every message checked reported "00", 1 when any reported something else.
    return failed ? 1 : 0;
}
