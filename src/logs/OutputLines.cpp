#include "logs/OutputLines.h"

#include <QTimer>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace tcpsrv {

// The writing end, on the lines' own thread: a wake-up starts a short
// gathering of the burst, then the burst is written.
class OutputWriter : public QObject {
    Q_OBJECT
public:
    explicit OutputWriter(OutputLines& lines) : lines_(lines) {
        gather_.setSingleShot(true);
        gather_.setTimerType(Qt::PreciseTimer);
        connect(&gather_, &QTimer::timeout, this, [this] { lines_.writeBurst(); });
    }

    void gather() {
        if (!gather_.isActive()) gather_.start(OutputLines::kGatherMs);
    }
    void writeNow() {
        gather_.stop();
        lines_.writeBurst();
    }

private:
    OutputLines& lines_;
    QTimer gather_{this};
};

OutputLines& OutputLines::instance() {
    // Never destroyed: the thread may still be writing while the process ends.
    static OutputLines* lines = [] {
        auto* created = new OutputLines();
        std::atexit([] { instance().drain(kExitDrainMs); });
        return created;
    }();
    return *lines;
}

OutputLines::OutputLines() : writer_(new OutputWriter(*this)) {
    // A closed stdout must fail the write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    thread_.setObjectName(QStringLiteral("output-lines"));
    writer_->moveToThread(&thread_);
    thread_.start();
}

void OutputLines::print(int fd, QByteArray line) {
    {
        std::lock_guard lock(mutex_);
        if (queuedBytes_ + static_cast<std::size_t>(line.size()) > kMaxQueuedBytes) {
            ++dropped_;
            return;
        }
        if (dropped_ > 0) {
            const QByteArray notice = "(" + QByteArray::number(dropped_) +
                                      " output lines were dropped: standard output was full or closed)\n";
            queue_.emplace_back(fd, notice);
            queuedBytes_ += static_cast<std::size_t>(notice.size());
            dropped_ = 0;
        }
        queuedBytes_ += static_cast<std::size_t>(line.size());
        queue_.emplace_back(fd, std::move(line));
        // The writer waits for a first line, then gathers: only the first
        // of a burst, or a full one, needs to wake it.
        if (wakePosted_ || (queue_.size() > 1 && queuedBytes_ < kGatherBytes)) return;
        wakePosted_ = true;
    }
    wakeWriter();
}

void OutputLines::wakeWriter() {
    QMetaObject::invokeMethod(
        writer_, [this] { linesQueued(); }, Qt::QueuedConnection);
}

void OutputLines::drain(int waitMs) {
    std::unique_lock lock(mutex_);
    ++draining_;
    if (!wakePosted_) {
        wakePosted_ = true;
        lock.unlock();
        wakeWriter();
        lock.lock();
    }
    drained_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return queue_.empty() && !writing_; });
    --draining_;
}

void OutputLines::linesQueued() {
    std::unique_lock lock(mutex_);
    wakePosted_ = false;
    if (queue_.empty()) return;
    const bool now = draining_ > 0 || queuedBytes_ >= kGatherBytes;
    lock.unlock();
    if (now)
        writer_->writeNow();
    else
        writer_->gather();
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

void OutputLines::writeBurst() {
    std::unique_lock lock(mutex_);
    std::deque<std::pair<int, QByteArray>> burst;
    burst.swap(queue_);
    queuedBytes_ = 0;
    writing_ = true;
    lock.unlock();
    // Neighbouring lines for the same descriptor leave in one write.
    unsigned long long lost = 0;
    bool closedNow = false;
    for (std::size_t i = 0; i < burst.size();) {
        const int fd = burst[i].first;
        QByteArray bytes = std::move(burst[i].second);
        std::size_t lines = 1;
        for (++i; i < burst.size() && burst[i].first == fd; ++i, ++lines) bytes += burst[i].second;
        if (writeAll(fd, bytes)) continue;
        lost += lines;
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
    if (queue_.empty()) drained_.notify_all();
}

} // namespace tcpsrv

#include "OutputLines.moc"
