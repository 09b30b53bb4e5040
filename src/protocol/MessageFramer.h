#pragma once

#include <QByteArray>
#include <QList>

namespace tcpsrv {

// Cuts the byte stream of one connection into messages ended by ETX. Framing
// works on bytes: ETX never occurs inside a Big5 character, so a character
// whose two bytes arrive in different pieces is decoded whole later.
// Every complete message is kept, so pipelined commands are all answered.
class MessageFramer {
public:
    static constexpr char kEtx = '\x03';
    static constexpr qsizetype kDefaultMaxMessageBytes = 1024 * 1024;

    struct Result {
        QList<QByteArray> messages;  // complete messages, without their ETX
        QList<QByteArray> oversized; // the start of each message dropped for its size
    };

    explicit MessageFramer(qsizetype maxMessageBytes = kDefaultMaxMessageBytes);

    Result feed(const QByteArray& piece);
    void clear();
    qsizetype pendingBytes() const { return buffer_.size(); }

private:
    qsizetype maxMessageBytes_;
    QByteArray buffer_;
    bool discarding_ = false; // the rest of an oversized message is skipped up to its ETX
};

} // namespace tcpsrv
