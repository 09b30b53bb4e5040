#pragma once

#include <QQueue>
#include <QTcpServer>

namespace tcpsrv {

// A listening socket that leaves each new connection untouched until the
// service takes it: nothing is read from it, and its close is only seen once
// a slot owns it.
class WaitingConnections : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;
    ~WaitingConnections() override { dropAll(); }

    bool hasWaiting() const { return !waiting_.isEmpty(); }
    qintptr takeNext() { return waiting_.isEmpty() ? -1 : waiting_.dequeue(); }
    // Closes the connections nobody took.
    void dropAll();

signals:
    void connectionWaiting();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QQueue<qintptr> waiting_;
};

} // namespace tcpsrv
