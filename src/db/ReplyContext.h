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
    QString gathered{};      // rows not yet handed to the sink

    // Sends a piece (after any rows still gathered); false (and
    // clientGone) when the client is gone.
    bool send(const QString& piece);
    // Gathers many small pieces (rows) into larger ones: the way to the
    // client has a cost per piece, and a result of 100,000 rows paid it per
    // row. The pieces still leave in order, and memory stays flat.
    bool sendGathered(const QString& piece);
    bool flushGathered();
    // APID followed by a reply word.
    QString header(const QString& replyWord) const { return apid + replyWord; }
};

} // namespace tcpsrv
