/*
 * Tracks, from a watcher thread, when each ticket appended to a file becomes complete. start
 * truncates the file, sets an inotify watch for modifications and creates an eventfd, then
 * launches run. run wakes on each modification and calls readNew, which collects the new bytes,
 * cuts out whole tickets and records each table's first time under the mutex that seen() also
 * takes.
 */
#include "TicketWatcher.h"

#include "Wire.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace bench {

TicketWatcher::~TicketWatcher() {
    if (thread_) {
        const uint64_t one = 1;
        // Waking the eventfd makes run return, and the join happens before the descriptors are
        // closed below, so the thread never polls a closed descriptor.
        [[maybe_unused]] const ssize_t w = ::write(stop_, &one, sizeof one);
        thread_->wait();
    }
    for (int fd : {file_, inotify_, stop_})
        if (fd >= 0) ::close(fd);
}

bool TicketWatcher::start() {
    const QByteArray path = QFile::encodeName(path_);
    file_ = ::open(path.constData(), O_RDONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    // On failure no thread starts; descriptors already opened are closed by the destructor.
    if (file_ < 0 || inotify_ < 0 || stop_ < 0 ||
        ::inotify_add_watch(inotify_, path.constData(), IN_MODIFY) < 0)
        return false;
    thread_.reset(QThread::create([this] { run(); }));
    thread_->setObjectName(QStringLiteral("ticket-watcher"));
    thread_->start();
    return true;
}

QHash<qint64, int64_t> TicketWatcher::seen() const {
    QMutexLocker lock(&mutex_);
    return seen_;
}

void TicketWatcher::run() {
    pollfd polls[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
        // EINTR loops back to poll; any other poll error ends the thread.
        if (::poll(polls, 2, -1) < 0 && errno != EINTR) return;
        if (polls[1].revents) return;
        if (!(polls[0].revents & POLLIN)) continue;
        char events[4096];
        // Drains every queued event, since the descriptor is non-blocking, so one readNew covers
        // them all.
        while (::read(inotify_, events, sizeof events) > 0) {
        }
        readNew();
    }
}

void TicketWatcher::readNew() {
    char buffer[65536];
    // Reads from the current offset to what has been written so far; a partial ticket stays in
    // unread_ until the next pass.
    for (ssize_t n; (n = ::read(file_, buffer, sizeof buffer)) > 0;)
        unread_.append(buffer, n);
    // One timestamp per pass, shared by every ticket completed in it.
    const int64_t now = nowNs();
    static const QByteArray cut = QByteArrayLiteral("\x1b\x69\x01");
    static const QRegularExpression table(QStringLiteral("\\[B(\\d+)"));
    // Each turn takes one whole ticket up to its cut and then removes it together with the cut.
    for (qsizetype end; (end = unread_.indexOf(cut)) >= 0; unread_.remove(0, end + cut.size())) {
        // The order's identity is plain ASCII inside the ticket's Big5 text.
        const QRegularExpressionMatch m = table.match(QString::fromLatin1(unread_.left(end)));
        // A ticket without a table number is dropped unrecorded.
        if (!m.hasMatch()) continue;
        QMutexLocker lock(&mutex_);
        const qint64 tableNo = m.captured(1).toLongLong();
        if (!seen_.contains(tableNo)) seen_.insert(tableNo, now); // a reprint keeps the first time
    }
}

} // namespace bench
