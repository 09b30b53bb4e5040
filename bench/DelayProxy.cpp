#include "DelayProxy.h"

#include "Wire.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bench {

namespace {

// What one read returned, and when it may be written on. An empty chunk
// stands for the end of the sender's stream.
struct Chunk {
    int64_t due;
    QByteArray bytes;
};

// One way through a link: read from `from`, held, written to `to`.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> held;
    qsizetype written = 0;  // of the first held chunk
    bool ended = false;     // `from` has closed its side: nothing more to read
    bool passedEnd = false; // that end has been passed on to `to`
    bool blocked = false;   // `to` cannot take more until it says so
};

struct Link;

// What an epoll entry stands for: the listener, the timer, the stop event,
// or one socket of a link.
struct Endpoint {
    Link* link = nullptr;
    bool client = false;
    bool watched = false; // in the epoll set
};

struct Link {
    Direction up;   // client → target
    Direction down; // target → client
    Endpoint clientEnd{this, true};
    Endpoint targetEnd{this, false};
    bool dead = false;
};

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

struct DelayProxy::Relay {
    uint16_t targetPort = 0;
    int64_t delayNs = 0;
    int listener = -1;
    int poller = -1;
    int timer = -1;
    int stop = -1;
    Endpoint listening, timing, stopping;
    std::vector<std::unique_ptr<Link>> links;

    ~Relay() {
        for (const auto& link : links)
            if (!link->dead) closeLink(*link);
        for (int fd : {listener, poller, timer, stop})
            if (fd >= 0) ::close(fd);
    }

    bool open(uint16_t* port) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        poller = ::epoll_create1(EPOLL_CLOEXEC);
        timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (listener < 0 || poller < 0 || timer < 0 || stop < 0) return false;
        const int one = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof sa;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::listen(listener, 256) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length) != 0)
            return false;
        *port = ntohs(sa.sin_port);
        for (auto [fd, end] : {std::pair{listener, &listening}, {timer, &timing}, {stop, &stopping}}) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.ptr = end;
            if (::epoll_ctl(poller, EPOLL_CTL_ADD, fd, &ev) != 0) return false;
        }
        return true;
    }

    // The socket's interest: input while its side is open, room for output
    // while a write to it waits. A socket wanting neither leaves the set,
    // which would otherwise report its hang-up again and again.
    void watch(Link& link, bool client) {
        const Direction& reading = client ? link.up : link.down;
        const Direction& writing = client ? link.down : link.up;
        Endpoint& end = client ? link.clientEnd : link.targetEnd;
        const int fd = reading.from;
        epoll_event ev{};
        ev.events = (reading.ended ? 0u : static_cast<uint32_t>(EPOLLIN)) |
                    (writing.blocked ? static_cast<uint32_t>(EPOLLOUT) : 0u);
        ev.data.ptr = &end;
        if (ev.events == 0) {
            if (end.watched) ::epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
            end.watched = false;
            return;
        }
        ::epoll_ctl(poller, end.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev);
        end.watched = true;
    }

    void closeLink(Link& link) {
        ::close(link.up.from);
        ::close(link.down.from);
        link.dead = true;
    }

    void accept() {
        for (;;) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            const int target = connectLoopback(targetPort);
            if (target < 0) {
                ::close(client);
                continue;
            }
            setNonBlocking(client);
            setNonBlocking(target);
            auto link = std::make_unique<Link>();
            link->up.from = link->down.to = client;
            link->down.from = link->up.to = target;
            watch(*link, true);
            watch(*link, false);
            links.push_back(std::move(link));
        }
    }

    // Everything there is to read on one side, each read a chunk of its own.
    void read(Link& link, bool client) {
        Direction& d = client ? link.up : link.down;
        char buffer[65536];
        while (!d.ended) {
            const ssize_t n = ::recv(d.from, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n < 0) { // reset: the link is over at once
                closeLink(link);
                return;
            }
            d.held.push_back({nowNs() + delayNs, QByteArray(buffer, n)});
            if (n == 0) {
                d.ended = true;
                watch(link, client);
            }
        }
    }

    // Writes what is due on one way; false when the link broke.
    bool pass(Link& link, Direction& d, int64_t now) {
        while (!d.blocked && !d.held.empty() && d.held.front().due <= now) {
            const Chunk& chunk = d.held.front();
            if (chunk.bytes.isEmpty()) {
                ::shutdown(d.to, SHUT_WR);
                d.passedEnd = true;
                d.held.pop_front();
                continue;
            }
            const ssize_t n = ::send(d.to, chunk.bytes.constData() + d.written,
                                     static_cast<size_t>(chunk.bytes.size() - d.written), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                d.blocked = true;
                watch(link, &d == &link.down);
                return true;
            }
            if (n < 0) return false;
            d.written += n;
            if (d.written == chunk.bytes.size()) {
                d.held.pop_front();
                d.written = 0;
            }
        }
        return true;
    }

    // Passes on what is due, drops finished links and sets the timer to
    // the next chunk due.
    void passDue() {
        const int64_t now = nowNs();
        int64_t next = 0;
        for (const auto& link : links) {
            if (link->dead) continue;
            if (!pass(*link, link->up, now) || !pass(*link, link->down, now)) {
                closeLink(*link);
                continue;
            }
            if (link->up.passedEnd && link->down.passedEnd) {
                closeLink(*link);
                continue;
            }
            for (const Direction* d : {&link->up, &link->down})
                if (!d->blocked && !d->held.empty() && (next == 0 || d->held.front().due < next))
                    next = d->held.front().due;
        }
        std::erase_if(links, [](const std::unique_ptr<Link>& link) { return link->dead; });
        itimerspec at{};
        at.it_value.tv_sec = next / 1'000'000'000;
        at.it_value.tv_nsec = next % 1'000'000'000;
        ::timerfd_settime(timer, TFD_TIMER_ABSTIME, &at, nullptr); // next == 0 disarms it
    }

    void run() {
        epoll_event events[128];
        for (;;) {
            const int n = ::epoll_wait(poller, events, 128, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return;
            for (int i = 0; i < n; ++i) {
                const epoll_event& e = events[i];
                const auto* end = static_cast<const Endpoint*>(e.data.ptr);
                if (end == &stopping) return;
                if (end == &listening) {
                    accept();
                    continue;
                }
                if (end == &timing) {
                    uint64_t expired = 0;
                    [[maybe_unused]] const ssize_t r = ::read(timer, &expired, sizeof expired);
                    continue;
                }
                Link& link = *end->link;
                if (link.dead) continue;
                if (e.events & EPOLLOUT) {
                    Direction& writing = end->client ? link.down : link.up;
                    writing.blocked = false;
                    watch(link, end->client);
                }
                if (e.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) read(link, end->client);
            }
            passDue();
        }
    }
};

DelayProxy::DelayProxy(uint16_t targetPort, int64_t delayNs) : targetPort_(targetPort), delayNs_(delayNs) {}

DelayProxy::~DelayProxy() {
    if (thread_) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(relay_->stop, &one, sizeof one);
        thread_->wait();
    }
}

bool DelayProxy::start() {
    relay_ = std::make_unique<Relay>();
    relay_->targetPort = targetPort_;
    relay_->delayNs = delayNs_;
    if (!relay_->open(&port_)) return false;
    thread_.reset(QThread::create([relay = relay_.get()] { relay->run(); }));
    thread_->setObjectName(QStringLiteral("delay-proxy"));
    thread_->start();
    return true;
}

} // namespace bench
