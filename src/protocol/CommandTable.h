#pragma once

#include "base/ErrorRecord.h"
#include "orders/IntakeJournal.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace tcpsrv {

class ConnectionSlot;
class PendingReply;
struct ConsoleState;
struct ServiceContext;

// What a command handler is given. It sends its own reply through send()
// and returns true, or sets failure and returns false so the dispatcher
// sends the failure envelope (after any pieces already sent). A handler
// whose work finishes later takes the reply with defer() and returns true.
// The failures a handler meets (those that end it and those it goes on
// after) it hands back in errors; the dispatcher writes one error entry for
// each when the handler returns.
struct CommandRequest {
    QString data;     // characters 13 on, surrounding blanks removed
    QString selector; // characters 11-12
    ConnectionSlot& slot;
    ServiceContext& context; // the running service's state
    ConsoleState& state;     // its console part, which most commands read
    QString failure;
    QString header;      // the request's system code and command word
    QString failureCode; // the command's failure code
    std::shared_ptr<PendingReply> pending;
    OpErrors errors{};

    bool send(const QString& text);
    // Takes the reply out of the handler's hands: the client's next messages
    // wait until the returned reply is finished (on the service thread).
    std::shared_ptr<PendingReply> defer();
    // The request as the intake journal keeps it: now, the client, the command.
    IntakeRequest intakeRequest() const;
    // APID followed by the handler's reply word: the header of its replies.
    QString replyHeader(const QString& replyWord) const;
};

using CommandHandler = std::function<bool(CommandRequest&)>;

// The commands the dispatcher knows, in the order it tests them, with the
// failure code of each. A command without a handler answers as unknown.
class CommandTable {
public:
    struct Command {
        QString word;
        QString failureCode;
        CommandHandler handler;
    };

    CommandTable();

    // Null when the word is not a command or its handler is not there.
    const Command* find(const QString& upperWord) const;
    void setHandler(const QString& word, CommandHandler handler);
    const QList<Command>& commands() const { return commands_; }

private:
    QList<Command> commands_;
};

} // namespace tcpsrv
