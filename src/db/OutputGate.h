#pragma once

#include <QMutex>
#include <QWaitCondition>

#include <functional>

namespace tcpsrv {

// Flow control between a worker producing a reply and the socket carrying
// it: the worker hands bytes over only while fewer than the limit are still
// waiting to go out, so a slow reader never makes the server hold a large
// result. Safe to use from both threads.
class OutputGate {
public:
    static constexpr qint64 kDefaultLimit = 1024 * 1024;

    explicit OutputGate(qint64 limit = kDefaultLimit) : limit_(limit) {}

    // Worker: blocks while the waiting output is at or above the limit.
    // False once the reply was cancelled.
    bool waitForRoom();
    // Worker: bytes handed over to the connection.
    void handedOver(qint64 bytes);
    // Service thread: bytes the socket passed on to the network.
    void drained(qint64 bytes);
    // Either side: the reply will never reach the client; wakes the worker
    // and stops the statement it is running.
    void cancel();
    // Worker: what stops its running statement, for as long as it may be
    // called (empty: nothing to stop). Called at once when already cancelled.
    void setStatementStopper(std::function<void()> stop);

    bool cancelled() const;
    qint64 waiting() const;
    // True while the worker is held in waitForRoom().
    bool workerHeld() const;

private:
    const qint64 limit_;
    mutable QMutex mutex_;
    QWaitCondition room_;
    qint64 waiting_ = 0;
    bool cancelled_ = false;
    bool held_ = false;
    std::function<void()> stop_;
};

} // namespace tcpsrv
