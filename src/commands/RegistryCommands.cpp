/*
 * Registers GETREG. Its handler builds a RegistryView over the user settings and sends the view's
 * text, or sets that text as the failure when the view refuses.
 */
#include "commands/RegistryCommands.h"

#include "commands/RegistryView.h"
#include "protocol/CommandTable.h"
#include "protocol/ConsoleState.h"

namespace tcpsrv {

namespace {

bool MsgGetReg(CommandRequest& r) {
    const AdminReply reply = RegistryView(UserSettings()).reply(r.state.APID, r.data);
    if (!reply.ok) {
        r.failure = reply.text;
        return false;
    }
    return r.send(reply.text);
}

} // namespace

void registerRegistryCommands(CommandTable& table) {
    table.setHandler(QStringLiteral("GETREG"), MsgGetReg);
}

} // namespace tcpsrv
