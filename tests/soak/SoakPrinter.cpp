/*
 * Plays a network printer on loopback for the soak run. One thread polls the listener and every
 * open connection, answers each leading three-byte status question with one status byte, and
 * stores a connection's remaining bytes as a job once the peer closes. Raising `away_` drops the
 * listener and resets every connection, and clearing it opens the listener again. `start` must be
 * called first, and the destructor stops and joins the thread.
 */
#include "SoakPrinter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace soak {

namespace {

const QByteArray kCut = QByteArrayLiteral("\x1b\x69\x01");

// Status bytes as an ESC/POS printer sends them: bits 1 and 4 always set.
constexpr char kOnline = 0x12;
constexpr char kPaperOut = 0x72; // DLE EOT 4: roll paper end (bits 5 and 6)

void resetAndClose(int fd) {
    linger l{1, 0}; // an abortive close: the server meets a reset, as when a printer is unplugged
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

} // namespace

SoakPrinter::SoakPrinter() = default;

// The thread is joined before the listener is closed, so `run` never polls a descriptor closed
// under it.
SoakPrinter::~SoakPrinter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    closeListener();
}

bool SoakPrinter::openListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) return false;
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0) {
        closeListener();
        return false;
    }
    socklen_t length = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    // With `port_` at 0 the kernel picks a port, and it is kept here so that each reopen after an
    // absence binds the same one.
    port_ = ntohs(a.sin_port);
    return true;
}

void SoakPrinter::closeListener() {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

bool SoakPrinter::start() {
    if (!openListener()) return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

QList<SoakPrinter::Job> SoakPrinter::jobs() const {
    std::lock_guard lock(mutex_);
    return jobs_;
}

int SoakPrinter::cutJobs() const {
    std::lock_guard lock(mutex_);
    return cut_;
}

// The socket is non-blocking, so this reads until EAGAIN. `ended` is set on end of stream or on
// any other read error.
void SoakPrinter::readFrom(Connection& c, bool* ended) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
        if (n == 0) {
            *ended = true;
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) *ended = true;
            return;
        }
        c.bytes.append(buffer, n);
    }
}

void SoakPrinter::run() {
    std::vector<Connection> connections;
    while (!stop_) {
        // Absent: each connection that already holds bytes counts in `cut_` as a cut job and never
        // reaches `jobs_`.
        if (away_ && listener_ >= 0) {
            closeListener();
            std::lock_guard lock(mutex_);
            for (Connection& c : connections) {
                if (!c.bytes.isEmpty()) ++cut_;
                resetAndClose(c.fd);
            }
            connections.clear();
        } else if (!away_ && listener_ < 0 && !openListener()) {
            // The port is taken back as soon as the kernel lets go of it.
            ::poll(nullptr, 0, 20);
            continue;
        }
        std::vector<pollfd> fds;
        if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
        for (const Connection& c : connections)
            fds.push_back({c.fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 50);
        // `fds[0]` is the listener only when one is open, which matches the order of the pushes
        // above.
        if (listener_ >= 0 && (fds[0].revents & POLLIN)) {
            for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
                connections.push_back({fd, {}, false});
        }
        for (auto it = connections.begin(); it != connections.end();) {
            bool ended = false;
            readFrom(*it, &ended);
            // The status questions come first, three bytes each.
            while (!it->statusDone && it->bytes.size() >= 3 && it->bytes.startsWith("\x10\x04")) {
                // For example, "\x10\x04\x04" with `paperOut_` set gets `kPaperOut`, while
                // "\x10\x04\x01" always gets `kOnline`.
                const char answer = it->bytes[2] == 4 && paperOut_ ? kPaperOut : kOnline;
                (void)::write(it->fd, &answer, 1);
                it->bytes.remove(0, 3);
            }
            // After the first byte that is not DLE, the rest is job data, so a later 0x10 inside a
            // job is not taken for a question.
            if (!it->bytes.isEmpty() && !it->bytes.startsWith('\x10')) it->statusDone = true;
            if (ended) {
                if (!it->bytes.isEmpty()) {
                    std::lock_guard lock(mutex_);
                    // The flag records whether the job ends with the cut command.
                    jobs_.append({it->bytes, it->bytes.endsWith(kCut)});
                }
                ::close(it->fd);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Connection& c : connections)
        ::close(c.fd);
}

} // namespace soak
