/*
 * Blocking helpers for the load driver: connect, send, read ETX-framed replies, and time and
 * summarise latencies.
 */
#include "Wire.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

int connectLoopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // On error, bytes already sent stay sent.
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

bool readMessage(int fd, QByteArray* pending, QByteArray* message, int timeoutMs) {
    char buffer[65536];
    qsizetype searched = 0; // a long reply is searched once, not once per read
    for (;;) {
        // Resumes the ETX search at the previous end: with 100 bytes already searched and 50 more
        // received, indexOf starts at 100.
        const qsizetype etx = pending->indexOf('\x03', searched);
        searched = pending->size();
        if (etx >= 0) {
            *message = pending->left(etx + 1);
            pending->remove(0, etx + 1);
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        // Zero means the timeout ran out; the timeout applies to each wait, not to the whole
        // message.
        if (ready <= 0) return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes means the peer closed the stream.
        if (n <= 0) return false;
        pending->append(buffer, n);
    }
}

bool roundTrip(int fd, QByteArray* pending, const QByteArray& request, QByteArray* reply) {
    // The reply is read with readMessage's default 30-second timeout.
    return writeAll(fd, request) && readMessage(fd, pending, reply);
}

int64_t nowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double percentile(std::vector<int64_t> samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    // Rounds to the nearest index: with 10 samples, q = 0.95 gives 9.05, index 9, and q = 0.5
    // gives 5.0, index 5.
    const auto at = static_cast<size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
    // The min keeps q above 1 on the last sample.
    return static_cast<double>(samples[std::min(at, samples.size() - 1)]);
}

} // namespace bench
