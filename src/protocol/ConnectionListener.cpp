#include "protocol/ConnectionListener.h"

#include "base/Clock.h"
#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "protocol/ConnectionSlot.h"
#include "protocol/ConsoleState.h"
#include "protocol/Dispatcher.h"
#include "protocol/Envelope.h"
#include "text/Big5.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tcpsrv {

ConnectionListener::ConnectionListener(ConsoleState& state, Dispatcher& dispatcher, qsizetype maxMessageBytes,
                                       QObject* parent)
    : QObject(parent), state_(state), dispatcher_(dispatcher) {
    const long count = state.SlotsCreated ? std::max(0L, state.MaxClients) : 0;
    slots_.reserve(static_cast<size_t>(count));
    for (long i = 1; i <= count; ++i) {
        auto slot = std::make_unique<ConnectionSlot>(static_cast<int>(i), maxMessageBytes);
        connect(slot.get(), &ConnectionSlot::bytesArrived, this, &ConnectionListener::onBytes);
        connect(slot.get(), &ConnectionSlot::closedByClient, this, &ConnectionListener::onClosed);
        connect(slot.get(), &ConnectionSlot::loginTimedOut, this, &ConnectionListener::onLoginTimedOut);
        connect(slot.get(), &ConnectionSlot::outputOverflow, this, &ConnectionListener::onOutputOverflow);
        // Queued: the waiting messages are taken up after the work that
        // finished the reply has returned, never inside it.
        connect(slot.get(), &ConnectionSlot::messagesReleased, this, &ConnectionListener::takeUpHeldMessages,
                Qt::QueuedConnection);
        slots_.push_back(std::move(slot));
    }
    connect(&server_, &WaitingConnections::connectionWaiting, this, &ConnectionListener::onNewConnection);
}

ConnectionListener::~ConnectionListener() {
    stop();
}

void ConnectionListener::setLoginTimeout(int seconds) {
    for (auto& slot : slots_)
        slot->setLoginTimeout(seconds);
}

void ConnectionListener::setMaxPendingBytes(qint64 bytes) {
    for (auto& slot : slots_)
        slot->setMaxPendingBytes(bytes);
}

bool ConnectionListener::listen(quint16 port, QString* error, const QHostAddress& address) {
    if (server_.isListening()) return true;
    if (!server_.listen(address.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : address, port, error))
        return false;
    if (!setClientSocketOptions(server_.socketDescriptor()))
        QuietError(QStringLiteral("fmQVTCPServ_Listen"),
                   OpError{ErrNo::InvalidCall, QStringLiteral("keep-alive and no-delay options not set: ") +
                                                   QString::fromLocal8Bit(std::strerror(errno))});
    return true;
}

void ConnectionListener::stop() {
    server_.close();
    server_.dropAll();
    for (auto& slot : slots_)
        slot->closeSilently();
    state_.Connections = 0;
    emit connectionsChanged(0);
}

QList<ConnectionSlot*> ConnectionListener::connectedSlots() const {
    QList<ConnectionSlot*> out;
    for (const auto& slot : slots_)
        if (slot->isConnected()) out.append(slot.get());
    return out;
}

// With a slot free a new connection is taken at once. With every slot
// busy, requests are taken one per turn of the event loop, so closes that
// arrived with them are handled first and free their slots for them.
void ConnectionListener::onNewConnection() {
    if (acceptScheduled_) return;
    if (hasFreeSlot()) {
        acceptNext();
        return;
    }
    acceptScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            acceptScheduled_ = false;
            acceptNext();
        },
        Qt::QueuedConnection);
}

bool ConnectionListener::hasFreeSlot() const {
    for (const auto& slot : slots_)
        if (slot->isFree()) return true;
    return false;
}

// Takes one request (refused when every slot is busy), and the next ones
// as long as slots are free; what is left waits for a later turn.
void ConnectionListener::acceptNext() {
    do {
        acceptOne();
    } while (server_.hasWaiting() && hasFreeSlot());
    if (server_.hasWaiting()) onNewConnection();
}

void ConnectionListener::acceptOne() {
    const AcceptedConnection taken = server_.takeNext();
    if (taken.descriptor < 0) return;
    const QString& address = taken.address;
    const QString requestId = QString::number(taken.descriptor);
    if (maxPendingPerAddress_ > 0) makeRoomFor(address);
    ConnectionSlot* free = nullptr;
    for (const auto& slot : slots_) {
        if (slot->isFree()) {
            free = slot.get();
            break;
        }
    }
    // A terminal retrying while every slot is busy is logged once a minute, not per attempt.
    const bool logRequest = free || !noteLoggedRecently(refusalsLogged_, address);
    if (logRequest)
        WriteFGLog(QStringLiteral("要求連線"),
                   QStringLiteral("Request id:") + requestId + QStringLiteral(" from ") + address);
    if (!free) {
        if (logRequest) WriteFGLog(address, QStringLiteral("超過最大連線數, 拒絕連線要求"));
        ::close(taken.descriptor); // refused: not a byte goes back
        return;
    }
    free->attach(taken.descriptor, address, taken.port, ++acceptCount_);
    ++state_.Connections;
    WriteFGLog(address, QStringLiteral("接受連線:(") + QString::number(free->index()) +
                            QStringLiteral(") Request id:") + requestId);
    emit connectionsChanged(state_.Connections);
}

// Many connections from one address that never log in (a broken terminal
// reconnecting without end, or someone holding the slots) keep at most the
// cap of slots: a new one closes the oldest of them. Logged-in pads and
// other addresses are never touched.
void ConnectionListener::makeRoomFor(const QString& address) {
    int pending = 0;
    ConnectionSlot* oldest = nullptr;
    for (const auto& slot : slots_) {
        if (!slot->awaitingLogin() || slot->remoteAddress() != address) continue;
        ++pending;
        if (!oldest || slot->acceptOrder() < oldest->acceptOrder()) oldest = slot.get();
    }
    if (pending < maxPendingPerAddress_ || !oldest) return;
    if (!noteLoggedRecently(pendingCapLogged_, address))
        WriteFGLog(address, QStringLiteral("未登入連線超過%1個, 關閉最早的連線").arg(maxPendingPerAddress_));
    oldest->closeNow();
}

bool ConnectionListener::noteLoggedRecently(QHash<QString, QDateTime>& logged, const QString& address) {
    const QDateTime now = currentDateTime();
    const auto it = logged.constFind(address);
    if (it != logged.constEnd() && it.value() <= now && it.value().secsTo(now) < 60) return true;
    if (logged.size() > 4096) logged.clear(); // many addresses: forget the old ones
    logged.insert(address, now);
    return false;
}

void ConnectionListener::onLoginTimedOut(ConnectionSlot* slot) {
    WriteFGLog(slot->logKind(), QStringLiteral("登入逾時, 中斷連線"));
    slot->closeAfterReply();
}

void ConnectionListener::onOutputOverflow(ConnectionSlot* slot, qint64 waitingBytes) {
    QuietError(QStringLiteral("fmTCPSrv_SendData"),
               OpError{ErrNo::Overflow, QStringLiteral("待送資料 %1 bytes 超過上限 %2 bytes, 中斷連線: %3")
                                            .arg(waitingBytes)
                                            .arg(slot->maxPendingBytes())
                                            .arg(slot->logKind())});
}

// A fault of a command is its handler's and ends at the dispatcher; the
// framing and the replies around it raise none.
void ConnectionListener::onBytes(ConnectionSlot* slot, const QByteArray& bytes) {
    slot->cork();
    receive(slot, bytes);
    slot->sendNow();
}

void ConnectionListener::receive(ConnectionSlot* slot, const QByteArray& bytes) {
    if (debug_)
        WriteFGLog(slot->logKind(),
                   QStringLiteral("RecvByteTotal(") + QString::number(bytes.size()) + QLatin1Char(')'));
    const MessageFramer::Result framed = slot->framer().feed(bytes);
    for (const QByteArray& start : framed.oversized) {
        const QString header = fromBig5(start).left(10);
        const QString text = QStringLiteral("訊息格式錯誤");
        slot->send(envelope(header, QStringLiteral("02"), kNoCount, text));
        WriteFGLog(slot->logKind(), QStringLiteral("GetMsg Error(SendData):") + text);
    }
    for (const QByteArray& bytesOfMessage : framed.messages) {
        if (!slot->isConnected()) break;
        // Behind a pending reply, or behind messages that waited for one.
        if (slot->holdingMessages() || slot->hasHeldMessages()) {
            slot->keepHeldMessage(bytesOfMessage);
            continue;
        }
        dispatch(slot, bytesOfMessage);
    }
}

void ConnectionListener::takeUpHeldMessages(ConnectionSlot* slot) {
    // Stops again when one of them defers its reply in turn.
    slot->cork();
    while (slot->hasHeldMessages() && slot->isConnected() && !slot->holdingMessages())
        dispatch(slot, slot->takeNextHeldMessage());
    slot->sendNow();
}

void ConnectionListener::dispatch(ConnectionSlot* slot, const QByteArray& bytesOfMessage) {
    const QString message = fromBig5(bytesOfMessage);
    if (debug_)
        WriteFGLog(slot->logKind(), QStringLiteral("GetMSG(") + QString::number(message.size()) +
                                        QStringLiteral("):") + Dispatcher::maskedForLog(message));
    QString reply;
    if (!dispatcher_.ExecMsg(message, *slot, &reply))
        WriteFGLog(slot->logKind(), QStringLiteral("GetMsg Error(SendData):") + reply);
}

void ConnectionListener::onClosed(ConnectionSlot* slot) {
    WriteFGLog(slot->logKind(), QStringLiteral("Connection closed"));
    --state_.Connections;
    emit connectionsChanged(state_.Connections);
}

} // namespace tcpsrv
