/*
 * Queues lines from any thread and writes them on one background thread. That thread sleeps on a
 * condition variable, gathers a burst briefly, then joins neighbouring lines for one descriptor
 * into one write. print bounds the queue by bytes and counts what it drops, and the writer adds
 * its own failed lines to that count. The next line accepted is preceded by a notice with the
 * count. drain, also run at exit, cuts the gathering short and waits until the queue is empty and
 * the writer is idle.
 */
#include "logs/OutputLines.h"

#include <QThread>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace tcpsrv {

OutputLines& OutputLines::instance() {
    // Never destroyed: the thread may still be writing while the process ends.
    static OutputLines* lines = [] {
        auto* created = new OutputLines();
        // The exit handler is registered once, on first use, and gives the queue up to 1000 ms.
        std::atexit([] { instance().drain(kExitDrainMs); });
        return created;
    }();
    return *lines;
}

OutputLines::OutputLines() {
    // A closed stdout must fail the write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    thread_ = QThread::create([this] { run(); });
    thread_->setObjectName(QStringLiteral("output-lines"));
    thread_->start();
}

void OutputLines::print(int fd, QByteArray line) {
    {
        std::lock_guard lock(mutex_);
        // With 4 MiB already queued any further line is dropped and counted at once; the caller
        // never waits for room.
        if (queuedBytes_ + static_cast<std::size_t>(line.size()) > kMaxQueuedBytes) {
            ++dropped_;
            return;
        }
        // The notice goes in ahead of the line it precedes. Its bytes count in queuedBytes_ but
        // are not checked against the limit.
        if (dropped_ > 0) {
            const QByteArray notice = "(" + QByteArray::number(dropped_) +
                                      " output lines were dropped: standard output was full or closed)\n";
            queue_.emplace_back(fd, notice);
            queuedBytes_ += static_cast<std::size_t>(notice.size());
            dropped_ = 0;
        }
        queuedBytes_ += static_cast<std::size_t>(line.size());
        queue_.emplace_back(fd, std::move(line));
        // The thread waits for a first line, then gathers: only the first
        // of a burst, or a full one, needs to wake it.
        if (queue_.size() > 1 && queuedBytes_ < kGatherBytes) return;
    }
    wake_.notify_one();
}

void OutputLines::drain(int waitMs) {
    std::unique_lock lock(mutex_);
    ++draining_;
    wake_.notify_one();
    // Returns on timeout as well, so the caller goes on whether or not every line was written.
    drained_.wait_for(lock, std::chrono::milliseconds(waitMs),
                      [this] { return queue_.empty() && !writing_; });
    --draining_;
}

bool OutputLines::writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

void OutputLines::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return !queue_.empty(); });
        // Waits up to 2 ms for more lines, unless a drain is waiting or 64 KiB have gathered.
        wake_.wait_for(lock, std::chrono::milliseconds(kGatherMs),
                       [this] { return draining_ > 0 || queuedBytes_ >= kGatherBytes; });
        std::deque<std::pair<int, QByteArray>> burst;
        burst.swap(queue_);
        queuedBytes_ = 0;
        writing_ = true;
        // The writes run without the lock, so print never waits on a slow reader of stdout.
        lock.unlock();
        // Neighbouring lines for the same descriptor leave in one write.
        unsigned long long lost = 0;
        bool closedNow = false;
        for (std::size_t i = 0; i < burst.size();) {
            const int fd = burst[i].first;
            QByteArray bytes = std::move(burst[i].second);
            std::size_t lines = 1;
            for (++i; i < burst.size() && burst[i].first == fd; ++i, ++lines)
                bytes += burst[i].second;
            if (writeAll(fd, bytes)) continue;
            lost += lines;
            // A failed stderr write only counts its lines as lost. A failed write to another
            // descriptor also leads to the one-time notice on stderr.
            if (fd != STDERR_FILENO) closedNow = true;
        }
        lock.lock();
        writing_ = false;
        dropped_ += lost;
        if (closedNow && !closedReported_) {
            // Said once, where it can still be read.
            closedReported_ = true;
            lock.unlock();
            writeAll(STDERR_FILENO, "standard output is closed: activity lines are no longer printed\n");
            lock.lock();
        }
        // drain is woken only when no new line came in during the write; otherwise the loop writes
        // those lines first.
        if (queue_.empty()) drained_.notify_all();
    }
}

} // namespace tcpsrv
