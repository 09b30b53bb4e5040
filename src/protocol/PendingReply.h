#pragma once

#include <QPointer>
#include <QString>

namespace tcpsrv {

class ConnectionSlot;

// The reply of a command whose work goes on off the service thread (an FTP
// transfer, a long read-only query). The handler takes it with
// CommandRequest::defer() and returns true at once; the client's later
// messages wait until the reply is finished, so replies keep the order of
// the requests while other clients are served.
//
// Used on the service thread only: work running elsewhere hands its results
// back with a queued call. Sending to a client that left (or whose slot now
// holds another connection) does nothing.
class PendingReply {
public:
    PendingReply(ConnectionSlot& slot, QString header, QString failureCode);
    ~PendingReply(); // an unfinished reply ends as a failure, so the client is never left waiting
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // The same connection is still there to take the reply.
    bool clientPresent() const;
    // The connection's bytes still waiting to be written (0 when it left).
    qint64 waitingOutputBytes() const;
    bool send(const QString& text);

    // Ends the command: nothing more is sent on success; the command's
    // failure envelope with the text on failure. Then the client's waiting
    // messages are taken up. Only the first call counts.
    void succeed();
    void fail(const QString& failure);
    // Ends the command without a word to the client: its outcome could not
    // be kept, so it must not be told one (the connection is going).
    void abandon();
    bool finished() const { return finished_; }

private:
    void finish();

    QPointer<ConnectionSlot> slot_;
    quint64 connectionId_;
    QString header_;
    QString failureCode_;
    bool finished_ = false;
};

} // namespace tcpsrv
