#pragma once

#include <QString>

namespace tcpsrv {

class DbConnection;
class ReplySink;

// What a database reply builder works with: the connection its selector
// chose, where the reply goes, the request's data and selector, and the
// failure text it leaves when it returns false.
struct ReplyContext {
    DbConnection& db;
    ReplySink& sink;
    QString apid;
    QString data;
    QString selector;
    QString failure;
    bool clientGone = false; // set once the sink refused a piece

    // Sends a piece; false (and clientGone) when the client is gone.
    bool send(const QString& piece);
    // APID followed by a reply word.
    QString header(const QString& replyWord) const { return apid + replyWord; }
};

} // namespace tcpsrv
