#pragma once

#include "protocol/CommandTable.h"
#include "protocol/Dispatcher.h"
#include "server/EchoLink.h"
#include "server/ShutdownTimer.h"

#include <QObject>

#include <memory>

namespace tcpsrv {

class ConnectionListener;
class IntakeJournal;
class PrintSpooler;
struct ConsoleState;
struct ServiceContext;

// The running service: the listener and its slots, the dispatcher with its
// command table, the database connections and the two service timers.
class Service : public QObject {
    Q_OBJECT
public:
    explicit Service(ServiceContext& context, QObject* parent = nullptr);
    ~Service() override;

    // The start of service. False when it stopped early; after a failed main
    // connection it also emits fatalError and the process must end.
    bool start();
    // The stop of service: every slot closes silently, Timer2 stops.
    void stop();
    bool isRunning() const { return running_; }

    // The close notice to every connected client, before the process ends.
    void sendCloseNotices();

    void setDebugMode(bool on);
    ConnectionListener& listener() { return *listener_; }
    CommandTable& commands() { return table_; }
    // The spooler delivering this server's print jobs; null while stopped.
    PrintSpooler* spooler() { return spooler_.get(); }
    // The intake journal of the home: "intake.db" beside the INI.
    static QString intakeJournalPath();

signals:
    void runningChanged(bool running);
    void fatalError(const QString& message);

private:
    bool openDatabases();
    void replayJournal(IntakeJournal& journal);
    void startSpooler();

    ServiceContext& context_;
    ConsoleState& state_;
    CommandTable table_;
    Dispatcher dispatcher_;
    std::unique_ptr<ConnectionListener> listener_;
    ShutdownTimer timer1_;
    EchoLink timer2_;
    std::unique_ptr<PrintSpooler> spooler_;
    bool running_ = false;
};

// The address terminals reach this machine at: its first IPv4 address that
// is not a loopback one, else 127.0.0.1.
QString hostAddressText();

} // namespace tcpsrv
