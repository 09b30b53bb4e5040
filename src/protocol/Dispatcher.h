#pragma once

#include "protocol/CommandTable.h"
#include "protocol/LoginGuard.h"

#include <QString>

namespace tcpsrv {

class ConnectionSlot;
struct ServiceContext;

// Checks the login and the header of one complete message and hands it to
// its command's handler.
class Dispatcher {
public:
    Dispatcher(ServiceContext& context, CommandTable& table);

    // True when the command was answered (by its handler or with its failure
    // envelope); false when it was refused ("01", "02", "04", "05") or the
    // dispatch itself failed. After "02", "04" and "05" reply holds what was sent.
    bool ExecMsg(const QString& message, ConnectionSlot& slot, QString* reply);

    // The message as the activity grid may show it: login and password
    // commands have their data hidden, statements their literals.
    static QString maskedForLog(const QString& message);

private:
    // The login check of TCPCNT; false when the slot was refused (and maybe closed).
    bool checkLogin(ConnectionSlot& slot, const QString& header, const QString& data,
                    const QString& password);
    bool runHandler(const CommandTable::Command& entry, CommandRequest& request);

    bool refuse(ConnectionSlot& slot, const QString& header, const QString& code, const QString& text,
                QString* reply);

    ServiceContext& context_;
    CommandTable& table_;
    LoginGuard guard_;
};

} // namespace tcpsrv
