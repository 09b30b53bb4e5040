#pragma once

#include <QByteArray>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

class QThread;

namespace tcpsrv {

// The lines a headless server prints, written by a thread of their own. The
// service only queues them: when stdout is full (nobody reads it) or closed,
// lines past a bounded queue are dropped and counted, and one notice with the
// count follows once printing goes on. At exit the queue gets a short while
// to drain.
//
// The one thread that is no event-loop worker, and is never stopped: the
// last lines are written at exit, after the application object is gone, and
// Qt delivers no queued call or timer to any thread then. It waits on a
// condition variable instead, and the end of the process ends it.
class OutputLines {
public:
    static constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;
    static constexpr int kExitDrainMs = 1000;
    // Lines come in bursts (a connection's request, acceptance and close,
    // one line each): the thread gathers them this long, or up to this many
    // bytes, and writes each burst at once.
    static constexpr int kGatherMs = 2;
    static constexpr std::size_t kGatherBytes = 64 * 1024;

    static OutputLines& instance();

    // Queues one whole line (with its line end) for the file descriptor.
    void print(int fd, QByteArray line);
    // Waits at most the time for the queue to be written.
    void drain(int waitMs);

private:
    OutputLines();
    void run();
    bool writeAll(int fd, const QByteArray& bytes);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<std::pair<int, QByteArray>> queue_;
    std::size_t queuedBytes_ = 0;
    unsigned long long dropped_ = 0;
    bool writing_ = false;
    int draining_ = 0; // callers of drain() waiting: no gathering meanwhile
    bool closedReported_ = false;
    QThread* thread_ = nullptr; // never stopped, never deleted
};

} // namespace tcpsrv
