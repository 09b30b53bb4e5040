#pragma once

#include <QThread>

#include <cstdint>
#include <memory>

namespace bench {

// A TCP relay on loopback that plays a far link: every chunk it reads from
// either side is held for the set delay and then written on to the other
// side as it was read, in order (nothing is merged or split beyond what the
// kernel does). A round trip through it costs twice the delay more. One
// thread of its own serves every connection from one epoll set, woken by a
// timer at the next chunk due, so many connections at once pass at the
// link's delay and not at the relay's pace.
class DelayProxy {
public:
    DelayProxy(uint16_t targetPort, int64_t delayNs);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    // Listens on a free loopback port and starts the relay's thread; false
    // when it cannot listen.
    bool start();
    uint16_t port() const { return port_; }
    int64_t delayNs() const { return delayNs_; }

private:
    struct Relay;

    uint16_t targetPort_;
    int64_t delayNs_;
    uint16_t port_ = 0;
    std::unique_ptr<Relay> relay_;
    std::unique_ptr<QThread> thread_;
};

} // namespace bench
