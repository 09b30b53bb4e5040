#include "support/SilentProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tcpsrv::test {

namespace {

// Each poll waits at most this long, so a change of passing_ or stopping_ is seen within 50 ms.
constexpr int kPollMs = 50;

int connectLocal(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Moves what one side has to the other; false when the side closed.
bool pass(int from, int to) {
    char buffer[16384];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n <= 0) return false;
    // Writes repeat until the whole read has gone; a write of 0 or less, like a read of 0 or less,
    // ends the pair.
    for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
        if (w <= 0) return false;
        done += w;
    }
    return true;
}

} // namespace

SilentProxy::SilentProxy(int targetPort) : targetPort_(targetPort) {}

SilentProxy::~SilentProxy() {
    passing_ = true;
    stopping_ = true;
    if (wake_[1] >= 0) {
        const char c = 'x';
        [[maybe_unused]] const ssize_t w = ::write(wake_[1], &c, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (Pair& p : pairs_)
        closePair(p);
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

bool SilentProxy::start() {
    if (::pipe2(wake_, O_CLOEXEC) != 0) return false;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // The port in the address is zero from its value initialisation, so bind takes a free port and
    // getsockname reads it back; on failure the descriptors already opened are left for the
    // destructor to close.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return false;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
    return true;
}

void SilentProxy::closePair(Pair& p) {
    for (int* fd : {&p.client, &p.target})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

void SilentProxy::run() {
    std::vector<Pair> waiting; // taken while held: they reach the target once released
    while (!stopping_) {
        // Read once per turn, so the descriptor list and the relay loop agree; the accept below
        // reads passing_ again, so a client taken just after release() connects at once.
        const bool passing = passing_;
        if (passing) {
            for (Pair& p : waiting) {
                p.target = connectLocal(targetPort_);
                if (p.target < 0)
                    closePair(p);
                else
                    pairs_.push_back(p);
            }
            waiting.clear();
        }
        // Slot 0 is the wake pipe, slot 1 the listener, and pair i sits at 2 + 2i and 3 + 2i.
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        if (passing)
            for (const Pair& p : pairs_) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.target, POLLIN, 0});
            }
        const size_t polled = passing ? pairs_.size() : 0; // new pairs wait for the next turn
        if (::poll(fds.data(), fds.size(), kPollMs) <= 0) continue;
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                if (passing_) {
                    Pair p{client, connectLocal(targetPort_)};
                    if (p.target < 0)
                        closePair(p);
                    else
                        pairs_.push_back(p);
                } else {
                    waiting.push_back(Pair{client, -1});
                }
            }
        }
        if (!passing) continue;
        for (size_t i = 0; i < polled; ++i) {
            Pair& p = pairs_[i];
            const short fromClient = fds[2 + 2 * i].revents;
            const short fromTarget = fds[3 + 2 * i].revents;
            bool open = true;
            // A hang-up or error also leads to a read, which then returns 0 or less and closes
            // both sockets of the pair.
            if (fromClient & (POLLIN | POLLHUP | POLLERR)) open = pass(p.client, p.target);
            if (open && (fromTarget & (POLLIN | POLLHUP | POLLERR))) open = pass(p.target, p.client);
            if (!open) closePair(p);
        }
        // Closed pairs are removed only after the loop, so the indices stay in step with the
        // descriptor slots.
        std::erase_if(pairs_, [](const Pair& p) { return p.client < 0; });
    }
    for (Pair& p : waiting)
        closePair(p);
}

} // namespace tcpsrv::test
