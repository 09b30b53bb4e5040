/*
 * Owns the listening socket through raw POSIX calls and lets a QSocketNotifier on it drive
 * acceptWaiting, which takes up to kAcceptsPerTurn connections per activation with accept4, queues
 * them and emits connectionWaiting so the service can pull them with takeNext. An accept error
 * other than a retry or an empty backlog switches the notifier off, and the single-shot resume_
 * timer switches it back on after kPauseMs if the socket is still open. That pause is logged at
 * most once per kPauseLogEveryMs. close ends listening while dropAll closes the queued
 * connections; the destructor does both.
 */
#include "protocol/WaitingConnections.h"

#include "logs/ErrorLog.h"

#include <QDeadlineTimer>
#include <QHostAddress>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tcpsrv {

namespace {

// Connections taken in one turn of the event loop at most; the rest are
// taken on the next turn, after the closes and data that came meanwhile.
constexpr int kAcceptsPerTurn = 64;
constexpr int kPauseMs = 100;
constexpr qint64 kPauseLogEveryMs = 60'000;

// Formats a peer or local address and writes its port, converted from network order, through port;
// for a family other than IPv4 or IPv6 it gives an empty string and port 0.
QString addressText(const sockaddr_storage& peer, quint16* port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
        *port = ntohs(v4.sin_port);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        return QString::fromLatin1(text);
    }
    if (peer.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
        *port = ntohs(v6.sin6_port);
        // An IPv4 client of a dual-stack socket shows as the IPv4 address it is.
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
            return QString::fromLatin1(text);
        }
        return QHostAddress(reinterpret_cast<const sockaddr*>(&v6)).toString();
    }
    *port = 0;
    return QString();
}

// The same words the Qt socket layer used, so the start's error entry reads as before.
QString listenError(int error) {
    switch (error) {
    case EADDRINUSE:
        return QStringLiteral("The bound address is already in use");
    case EACCES:
        return QStringLiteral("The address is protected");
    case EADDRNOTAVAIL:
        return QStringLiteral("The address is not available");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// Milliseconds of the monotonic clock, so the spacing of pause log entries does not move when the
// wall clock is changed.
qint64 monotonicMs() {
    return QDeadlineTimer::current().deadline();
}

} // namespace

WaitingConnections::WaitingConnections(QObject* parent) : QObject(parent) {
    notifier_.setEnabled(false);
    connect(&notifier_, &QSocketNotifier::activated, this, &WaitingConnections::acceptWaiting);
    resume_.setSingleShot(true);
    connect(&resume_, &QTimer::timeout, this, [this] {
        if (descriptor_ >= 0) notifier_.setEnabled(true);
    });
}

WaitingConnections::~WaitingConnections() {
    close();
    dropAll();
}

bool WaitingConnections::listen(const QHostAddress& address, quint16 port, QString* error) {
    // A second call while already listening succeeds without looking at the address or port it was
    // given.
    if (descriptor_ >= 0) return true;
    sockaddr_storage local{};
    socklen_t length = 0;
    int family = AF_INET;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        family = AF_INET6;
        auto& v6 = reinterpret_cast<sockaddr_in6&>(local);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6.sin6_addr, bytes.c, sizeof bytes.c);
        // A scope id that is not a number reads as 0 here.
        v6.sin6_scope_id = address.scopeId().toUInt();
        length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(local);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        v4.sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof v4;
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = listenError(errno);
        return false;
    }
    // A restart binds at once, even while connections of the last run wait out their close.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        // errno is read before the ::close below can change it, and belongs to whichever of bind
        // or listen failed.
        if (error) *error = listenError(errno);
        ::close(fd);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    // Asked again after binding so that port 0, where the system picks the port, still reports the
    // real one; only the port from addressText is kept, its text is discarded.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0)
        (void)addressText(bound, &port_);
    descriptor_ = fd;
    notifier_.setSocket(fd);
    notifier_.setEnabled(true);
    return true;
}

void WaitingConnections::close() {
    if (descriptor_ < 0) return;
    // Stopped first so the resume timer cannot switch the notifier back on for a descriptor that
    // is gone.
    resume_.stop();
    // The notifier lets go of the descriptor before it is closed: the number
    // may come back at once for a connection.
    notifier_.setEnabled(false);
    ::close(descriptor_);
    descriptor_ = -1;
    port_ = 0;
}

void WaitingConnections::dropAll() {
    while (!waiting_.isEmpty())
        ::close(waiting_.dequeue().descriptor);
}

void WaitingConnections::acceptWaiting() {
    // The count also advances on EINTR and ECONNABORTED retries, so a run of them still ends the
    // turn after 64 tries.
    for (int taken = 0; descriptor_ >= 0 && taken < kAcceptsPerTurn; ++taken) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd =
            ::accept4(descriptor_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED) continue;
            // Nothing more waits in the backlog: the usual end of a turn.
            if (error == EAGAIN || error == EWOULDBLOCK) break;
            pauseAccepting(error);
            break;
        }
        AcceptedConnection connection;
        connection.descriptor = fd;
        connection.address = addressText(peer, &connection.port);
        waiting_.enqueue(std::move(connection));
    }
    // Also emitted when the only waiting connections are ones left over from an earlier turn.
    if (hasWaiting()) emit connectionWaiting();
}

void WaitingConnections::pauseAccepting(int error) {
    notifier_.setEnabled(false);
    resume_.start(kPauseMs);
    const qint64 now = monotonicMs();
    // The first pause always logs; after that, pauses at 0 s, 10 s and 61 s are logged only at 0 s
    // and 61 s.
    if (lastPauseLoggedMs_ >= 0 && now - lastPauseLoggedMs_ < kPauseLogEveryMs) return;
    lastPauseLoggedMs_ = now;
    QuietError(QStringLiteral("fmQVTCPServ_socket_ConnectionRequest"),
               OpError{ErrNo::InvalidCall,
                       QStringLiteral("accept: ") + QString::fromLocal8Bit(std::strerror(error))});
}

} // namespace tcpsrv
