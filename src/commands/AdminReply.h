#pragma once

#include <QString>

namespace tcpsrv {

// What an administration command comes to: the whole reply to send, or the
// failure text the dispatcher sends with the command's failure code.
struct AdminReply {
    bool ok = false;
    QString text;

    static AdminReply success(QString reply) { return {true, std::move(reply)}; }
    static AdminReply failure(QString text) { return {false, std::move(text)}; }
};

} // namespace tcpsrv
