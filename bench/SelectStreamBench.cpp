// Streams a SELECT of many rows through the read-only pool to a client on
// loopback and reports the time taken and the process's peak memory before
// and after, so a result that is held in memory instead of streamed shows.
// Usage: select_stream_bench "Provider=SQLite;Data Source=/path/shop.db" [rows]

#include "commands/QueryReplies.h"
#include "commands/ReplyPump.h"
#include "db/ReadOnlyPool.h"
#include "db/ReplyContext.h"
#include "protocol/ConnectionSlot.h"
#include "protocol/WaitingConnections.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>

#include <cstdio>

using namespace tcpsrv;

namespace {

// Peak resident memory of the process in KiB (VmHWM).
long peakKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CONNECTION-STRING [ROWS]\n", argv[0]);
        return 2;
    }
    const QString connection = QString::fromUtf8(argv[1]);
    const long rows = argc > 2 ? std::atol(argv[2]) : 1000000;

    // The server's side of the connection as the service holds it: a slot
    // on the descriptor taken from the listening socket.
    WaitingConnections server;
    QString why;
    if (!server.listen(QHostAddress::LocalHost, 0, &why)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(why));
        return 2;
    }
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QElapsedTimer waited;
    waited.start();
    while (!server.hasWaiting() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const AcceptedConnection taken = server.takeNext();
    if (taken.descriptor < 0) {
        std::fprintf(stderr, "no connection\n");
        return 2;
    }
    ConnectionSlot serverSide(1, 1 << 20);
    serverSide.attach(taken.descriptor, taken.address, taken.port);

    ReadOnlyPool pool(connection, QString(), 1);
    const QString sql =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "SELECT i, 'abcdefghijabcdefghijabcdefghijabcdefghij' AS pad FROM n")
            .arg(rows);
    const long before = peakKiB();
    QElapsedTimer clock;
    clock.start();
    auto* pump = new ReplyPump(&serverSide, pool.submit({QueryDatabase::Main, QStringLiteral("QV35"), sql,
                                                         QStringLiteral("00"), MsgSelect}));
    qint64 received = 0;
    bool ended = false;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] {
        const QByteArray bytes = client.readAll();
        received += bytes.size();
        if (bytes.endsWith('\x03')) {
            ended = true;
            app.quit();
        }
    });
    QObject::connect(pump, &ReplyPump::finished, [&](bool ok, const QString& failure) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", qPrintable(failure));
            app.exit(1);
        }
    });
    const int status = app.exec();
    std::printf("rows %ld, bytes %lld, %.2f s, peak memory %ld KiB before, %ld KiB after, complete %s\n",
                rows, static_cast<long long>(received), clock.elapsed() / 1000.0, before, peakKiB(),
                ended ? "yes" : "no");
    return status;
}
