#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace tcpsrv::test {

// A TCP proxy on 127.0.0.1 to a port of 127.0.0.1, on a thread of its own,
// that can be told to pass nothing: a host that stopped answering while its
// kernel still acknowledges (the bytes sent to it wait in the socket
// buffers, no connection is refused or reset, keepalives are answered).
class SilentProxy {
public:
    explicit SilentProxy(int targetPort);
    ~SilentProxy(); // passes again, then closes every connection

    bool start();
    int port() const { return port_; }
    // From now on nothing passes either way, and new connections are
    // taken but never reach the target.
    void hold() { passing_ = false; }
    // Everything waiting passes, and what comes after.
    void release() { passing_ = true; }

private:
    struct Pair {
        int client = -1;
        int target = -1;
    };
    void run();
    void closePair(Pair& p);

    int targetPort_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> passing_{true};
    std::atomic<bool> stopping_{false};
    std::vector<Pair> pairs_; // the proxy thread's
    std::thread thread_;
};

} // namespace tcpsrv::test
