#pragma once

#include <sys/types.h>

namespace tcpsrv {

// Work that may run long and must not slow the floor (a client's statement,
// a data update) takes a small share of the processor on its thread while
// this guard lives: on an idle machine it runs as fast as before, on a busy
// one the service thread and everything else goes first. The share is
// lowered only where the thread can take it back afterwards (raising a
// thread's priority again needs the right to: root's, or an RLIMIT_NICE
// that allows it), so a thread never stays behind.
class BackgroundShare {
public:
    BackgroundShare();
    ~BackgroundShare();
    BackgroundShare(const BackgroundShare&) = delete;
    BackgroundShare& operator=(const BackgroundShare&) = delete;

    // Whether threads of this process can lower their share and take it
    // back (found out once, on a thread of its own).
    static bool available();
    bool lowered() const { return lowered_; }

    // The thread's nice value meanwhile: the lowest there is.
    static constexpr int kNice = 19;

private:
    pid_t thread_ = 0;
    int base_ = 0;
    bool lowered_ = false;
};

} // namespace tcpsrv
