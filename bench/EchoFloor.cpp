/*
 * Forks a child process that listens on a free loopback port and answers ETX-framed requests from
 * a fixed table of replies. start binds and listens in the parent, so the port is known before the
 * fork. The child then runs serve forever on one epoll set while the parent closes its copy of the
 * listener, and the destructor kills and reaps the child. Each connection keeps its own buffer of
 * unframed bytes, and a request whose command word matches no answer gets no reply at all.
 */
#include "EchoFloor.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// Only a forked child has a positive pid; SIGKILL followed by waitpid reaps it, so it does not
// linger as a zombie.
EchoFloor::~EchoFloor() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool EchoFloor::start() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return false;
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sa;
    // Binding with port 0 lets the kernel choose a free port, and getsockname reads the chosen
    // port back into sa.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener, 128) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
        ::close(listener);
        return false;
    }
    port_ = ntohs(sa.sin_port);
    // The child inherits the listening socket and never returns from serve, so only the parent
    // reaches the close below. A failed fork leaves pid_ at -1 and start returns false.
    pid_ = ::fork();
    if (pid_ == 0) serve(listener);
    ::close(listener);
    return pid_ > 0;
}

void EchoFloor::serve(int listener) {
    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listener;
    ::epoll_ctl(poller, EPOLL_CTL_ADD, listener, &ev);
    std::map<int, QByteArray> pending;
    epoll_event events[64];
    char buffer[65536];
    for (;;) {
        const int n = ::epoll_wait(poller, events, 64, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener) {
                const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) continue;
                const int one = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                ev.data.fd = client;
                ::epoll_ctl(poller, EPOLL_CTL_ADD, client, &ev);
                // Makes an empty framing buffer for the new client, so a later erase always finds
                // its entry.
                pending[client];
                continue;
            }
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ::epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
                ::close(fd);
                pending.erase(fd);
                continue;
            }
            QByteArray& in = pending[fd];
            in.append(buffer, got);
            QByteArray out;
            // Consumes each complete frame up to its ETX; bytes after the last ETX wait for the
            // next recv. Several requests read together get their replies in one send.
            for (qsizetype etx; (etx = in.indexOf('\x03')) >= 0; in.remove(0, etx + 1)) {
                const QByteArray command = in.mid(4, 6).toUpper();
                for (const Answer& a : answers_)
                    if (a.command == command) out += a.reply;
            }
            if (!out.isEmpty()) ::send(fd, out.constData(), static_cast<size_t>(out.size()), MSG_NOSIGNAL);
        }
    }
}

} // namespace bench
