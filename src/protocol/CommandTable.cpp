/*
 * Builds the fixed list of command words with their failure codes and lets handlers be attached to
 * them. It also gives a handler's request its helpers: replies through the connection slot, one
 * shared deferred reply, and the journal's view of the request.
 */
#include "protocol/CommandTable.h"

#include "protocol/ConnectionSlot.h"
#include "protocol/ConsoleState.h"
#include "protocol/PendingReply.h"

namespace tcpsrv {

bool CommandRequest::send(const QString& text) {
    return slot.send(text);
}

std::shared_ptr<PendingReply> CommandRequest::defer() {
    // Only the first call creates the reply; later calls return that same one.
    if (!pending) pending = std::make_shared<PendingReply>(slot, header, failureCode);
    return pending;
}

IntakeRequest CommandRequest::intakeRequest() const {
    // mid(4) drops the header's first four characters, so "ABCDorderb" gives "ORDERB".
    return IntakeRequest{QDateTime::currentDateTime(), slot.remoteAddress(), slot.index(),
                         header.mid(4).toUpper(), data};
}

QString CommandRequest::replyHeader(const QString& replyWord) const {
    return state.APID + replyWord;
}

CommandTable::CommandTable() {
    // Rows are kept in this order, which is the order find tests.
    static const char* const table[][2] = {
        {"TCPCNT", "03"}, {"SELECT", "06"}, {"SERVER", "07"}, {"LTABLE", "08"}, {"LFIELD", "09"},
        {"QSTORE", "10"}, {"ECHOSV", "00"}, {"ORDERB", "12"}, {"SCHEMA", "13"}, {"LSFILE", "14"},
        {"RENAME", "15"}, {"DELRFL", "16"}, {"EXECFL", "17"}, {"RSTART", "18"}, {"LSTIDX", "19"},
        {"RTMSGF", "20"}, {"LSINFO", "21"}, {"FTPGET", "22"}, {"FTPPUT", "23"}, {"DDMENU", "24"},
        {"UPDDAT", "25"}, {"UPDPWD", "26"}, {"SHUTTM", "27"}, {"DLMENU", "28"}, {"UPDPOD", "29"},
        {"GETREG", "30"}, {"QRYODR", "31"}, {"RTNODR", "32"}, {"GETUSR", "33"},
    };
    // Every handler starts empty, so each word answers as unknown until setHandler fills it.
    for (const auto& row : table)
        commands_.append(Command{QLatin1String(row[0]), QLatin1String(row[1]), CommandHandler()});
}

const CommandTable::Command* CommandTable::find(const QString& upperWord) const {
    // The first entry with the word decides, even when it has no handler.
    for (const Command& c : commands_)
        if (c.word == upperWord) return c.handler ? &c : nullptr;
    return nullptr;
}

void CommandTable::setHandler(const QString& word, CommandHandler handler) {
    // A word not in the table is ignored.
    for (Command& c : commands_)
        if (c.word == word) c.handler = std::move(handler);
}

} // namespace tcpsrv
