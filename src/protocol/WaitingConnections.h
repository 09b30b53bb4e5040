#pragma once

#include <QObject>
#include <QQueue>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

class QHostAddress;

namespace tcpsrv {

// A connection taken from the listening socket and not yet given a slot:
// its descriptor (non-blocking, closed on exec) and its client.
struct AcceptedConnection {
    int descriptor = -1;
    QString address; // as terminals know it (IPv4 dotted form where it is one)
    quint16 port = 0;
};

// The listening socket. New connections are taken with accept4 as they come
// and wait here, untouched (nothing is read from them), until the service
// gives each one a slot or refuses it.
class WaitingConnections : public QObject {
    Q_OBJECT
public:
    explicit WaitingConnections(QObject* parent = nullptr);
    ~WaitingConnections() override;

    // Listens on the address and port; on failure error says why.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    bool isListening() const { return descriptor_ >= 0; }
    int socketDescriptor() const { return descriptor_; }
    quint16 serverPort() const { return port_; }
    // Stops listening; the connections already taken stay queued.
    void close();

    bool hasWaiting() const { return !waiting_.isEmpty(); }
    // The oldest waiting connection, now the caller's to close; descriptor
    // -1 when none waits.
    AcceptedConnection takeNext() { return waiting_.isEmpty() ? AcceptedConnection{} : waiting_.dequeue(); }
    // Closes the connections nobody took.
    void dropAll();

signals:
    void connectionWaiting();

private:
    void acceptWaiting();
    void pauseAccepting(int error);

    int descriptor_ = -1;
    quint16 port_ = 0;
    QSocketNotifier notifier_{QSocketNotifier::Read};
    // Out of descriptors: the listening socket stays readable, so it is left
    // alone a moment instead of being asked again at once.
    QTimer resume_;
    qint64 lastPauseLoggedMs_ = -1;
    QQueue<AcceptedConnection> waiting_;
};

} // namespace tcpsrv
