#pragma once

#include "protocol/WaitingConnections.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <algorithm>
#include <memory>
#include <vector>

namespace tcpsrv {

class ConnectionSlot;
class Dispatcher;
struct ConsoleState;

// The listening socket and the client slots 1..MaxClients: takes each new
// connection on the lowest free slot, refuses it when all are busy, keeps
// the Connections count, and feeds what arrives on a slot to the dispatcher.
class ConnectionListener : public QObject {
    Q_OBJECT
public:
    ConnectionListener(ConsoleState& state, Dispatcher& dispatcher, qsizetype maxMessageBytes,
                       QObject* parent = nullptr);
    ~ConnectionListener() override;

    // Listens on the address (every IPv4 address when it is null).
    bool listen(quint16 port, QString* error, const QHostAddress& address = QHostAddress());
    bool isListening() const { return server_.isListening(); }
    // Closes the listener and every slot; nothing is logged per slot.
    void stop();

    void setDebugMode(bool on) { debug_ = on; }
    // A connection must log in within the time; one connection's unsent
    // replies may not pass the cap.
    void setLoginTimeout(int seconds);
    void setMaxPendingBytes(qint64 bytes);
    // Connections from one address that have not logged in yet, at most; a
    // new one past it closes that address's oldest. 0: no cap.
    void setMaxPendingPerAddress(int connections) { maxPendingPerAddress_ = std::max(0, connections); }
    QList<ConnectionSlot*> connectedSlots() const;

signals:
    void connectionsChanged(int connections);

private:
    void onNewConnection();
    void acceptNext();
    bool hasFreeSlot() const;
    void acceptOne();
    void makeRoomFor(const QString& address);
    bool noteLoggedRecently(QHash<QString, QDateTime>& logged, const QString& address);
    void onBytes(ConnectionSlot* slot, const QByteArray& bytes);
    void receive(ConnectionSlot* slot, const QByteArray& bytes);
    void onClosed(ConnectionSlot* slot);
    void dispatch(ConnectionSlot* slot, const QByteArray& message);
    void takeUpHeldMessages(ConnectionSlot* slot);
    void onLoginTimedOut(ConnectionSlot* slot);
    void onOutputOverflow(ConnectionSlot* slot, qint64 waitingBytes);

    ConsoleState& state_;
    Dispatcher& dispatcher_;
    WaitingConnections server_;
    std::vector<std::unique_ptr<ConnectionSlot>> slots_;
    bool debug_ = false;
    bool acceptScheduled_ = false;
    int maxPendingPerAddress_ = 0;
    quint64 acceptCount_ = 0;
    // When each address was last logged as refused for want of a slot, and
    // as having its oldest connection closed for the pending cap.
    QHash<QString, QDateTime> refusalsLogged_;
    QHash<QString, QDateTime> pendingCapLogged_;
};

} // namespace tcpsrv
