#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>

namespace tcpsrv::test {

inline quint16 unusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return probe.serverPort();
}

// A network printer on loopback that answers real-time status requests
// with the bytes it is given (none: it keeps quiet) and keeps what else it
// receives, per connection.
class FakePrinter : public QObject {
public:
    bool listen(quint16 port = 0) {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* peer = server_.nextPendingConnection()) {
                jobs.append(QByteArray());
                const qsizetype index = jobs.size() - 1;
                connect(peer, &QTcpSocket::readyRead, this, [this, peer, index] { take(peer, index); });
            }
        });
        return server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), port);
    }
    quint16 port() const { return server_.serverPort(); }

    std::optional<char> printerStatus; // answer to DLE EOT 1
    std::optional<char> paperStatus;   // answer to DLE EOT 4
    QList<QByteArray> jobs;            // the bytes of each connection, status requests left out
    int statusRequests = 0;

private:
    void take(QTcpSocket* peer, qsizetype index) {
        QByteArray& got = jobs[index];
        got += peer->readAll();
        // Status requests come alone, before the job: answer and drop them.
        while (got.startsWith("\x10\x04") && got.size() >= 3) {
            const char n = got.at(2);
            got.remove(0, 3);
            ++statusRequests;
            const std::optional<char> answer = n == 1 ? printerStatus : paperStatus;
            if (answer) peer->write(QByteArray(1, *answer));
        }
    }
    QTcpServer server_;
};

} // namespace tcpsrv::test
