/*
 * Test helpers that run a reply builder against a real DbConnection and capture what it sends.
 * CollectingSink records each piece, and buildReply wraps the sink in a ReplyContext with the QV35
 * prefix. It returns the builder's verdict, its failure text, and the output both joined and piece
 * by piece.
 */
#pragma once

#include "db/DbConnection.h"
#include "db/ReplyContext.h"
#include "db/ReplySink.h"

#include <QStringList>

namespace tcpsrv::test {

// Keeps every piece a reply builder sends.
class CollectingSink : public ReplySink {
public:
    // Never refuses a piece, so a builder under test never sees a send failure.
    bool send(const QString& piece) override {
        pieces << piece;
        return true;
    }
    QString reply() const { return pieces.join(QString()); }
    QStringList pieces;
};

// A builder run against a connection with a collecting sink.
struct BuiltReply {
    bool ok = false;
    QString failure;
    QString reply;
    QStringList pieces;
};

template <typename Builder>
BuiltReply buildReply(DbConnection& db, Builder build, const QString& data,
                      const QString& selector = QStringLiteral("00")) {
    CollectingSink sink;
    ReplyContext c{db, sink, QStringLiteral("QV35"), data, selector, QString()};
    BuiltReply r;
    r.ok = build(c);
    // The failure is read from the context after the build, where the builder leaves its error
    // text.
    r.failure = c.failure;
    r.reply = sink.reply();
    r.pieces = sink.pieces;
    return r;
}

inline const QString kTab = QStringLiteral("\t");
// The single ETX character, code 3, that closes a reply, as the success reply of the update tests
// shows.
inline const QString kEtxText = QString(QChar(3));

} // namespace tcpsrv::test
