#include "base/BackgroundShare.h"

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace tcpsrv {

namespace {

// The thread's nice value, or false when it cannot be read.
bool niceOf(pid_t thread, int* nice) {
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (value == -1 && errno != 0) return false;
    *nice = value;
    return true;
}

bool setNice(pid_t thread, int nice) {
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice) == 0;
}

int loweredNice(int base) {
    return std::max(base, BackgroundShare::kNice);
}

bool lowerAndTakeBack() {
    const pid_t thread = ::gettid();
    int base = 0;
    return niceOf(thread, &base) && setNice(thread, loweredNice(base)) && setNice(thread, base);
}

} // namespace

bool BackgroundShare::available() {
    // Tried on a throw-away thread: if the share cannot be taken back, only
    // that thread kept the lower one.
    static const bool possible = [] {
        bool ok = false;
        QThread* probe = QThread::create([&ok] { ok = lowerAndTakeBack(); });
        probe->start();
        probe->wait();
        delete probe;
        return ok;
    }();
    return possible;
}

BackgroundShare::BackgroundShare() : thread_(::gettid()) {
    if (!available() || !niceOf(thread_, &base_)) return;
    lowered_ = setNice(thread_, loweredNice(base_));
}

BackgroundShare::~BackgroundShare() {
    if (lowered_) setNice(thread_, base_);
}

} // namespace tcpsrv
