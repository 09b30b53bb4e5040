#pragma once

#include <QByteArray>
#include <QThread>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace tcpsrv {

class OutputWriter;

// The lines a headless server prints, written by a worker on a QThread of
// their own. The service only queues them and, for the first line of a
// burst, wakes the writer with a queued call: when stdout is full (nobody
// reads it) or closed, lines past a bounded queue are dropped and counted,
// and one notice with the count follows once printing goes on. The thread is
// never stopped, so that at exit the queue still gets a short while to drain
// after everything else has ended; the process ends it.
class OutputLines {
public:
    static constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;
    static constexpr int kExitDrainMs = 1000;
    // Lines come in bursts (a connection's request, acceptance and close,
    // one line each): the writer gathers them this long, or up to this many
    // bytes, and writes each burst at once.
    static constexpr int kGatherMs = 2;
    static constexpr std::size_t kGatherBytes = 64 * 1024;

    static OutputLines& instance();

    // Queues one whole line (with its line end) for the file descriptor.
    void print(int fd, QByteArray line);
    // Waits at most the time for the queue to be written.
    void drain(int waitMs);

private:
    friend class OutputWriter;
    OutputLines();
    void wakeWriter();
    // The writer's side, on its thread: a wake-up, and one burst written.
    void linesQueued();
    void writeBurst();
    bool writeAll(int fd, const QByteArray& bytes);

    std::mutex mutex_;
    std::condition_variable drained_;
    std::deque<std::pair<int, QByteArray>> queue_;
    std::size_t queuedBytes_ = 0;
    unsigned long long dropped_ = 0;
    bool writing_ = false;
    bool wakePosted_ = false; // a wake-up is on its way to the writer
    int draining_ = 0;        // callers of drain() waiting: no gathering meanwhile
    bool closedReported_ = false;
    QThread thread_;
    OutputWriter* writer_;
};

} // namespace tcpsrv
