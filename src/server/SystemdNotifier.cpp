#include "server/SystemdNotifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace tcpsrv {

namespace {

// The watchdog time in microseconds, when it is meant for this process: a
// WATCHDOG_PID naming another process (a child that inherited the
// environment) means the messages are not ours to send.
qint64 watchdogMicroseconds() {
    const QByteArray pid = qgetenv("WATCHDOG_PID");
    if (!pid.isEmpty() && pid.toLongLong() != static_cast<qint64>(::getpid())) return 0;
    bool ok = false;
    const qint64 usec = qgetenv("WATCHDOG_USEC").toLongLong(&ok);
    return ok && usec > 0 ? usec : 0;
}

} // namespace

SystemdNotifier::SystemdNotifier(QObject* parent) : QObject(parent), socketPath_(qgetenv("NOTIFY_SOCKET")) {
    // Only a path or an abstract name ("@...") fits a Unix socket address.
    if (!socketPath_.startsWith('/') && !socketPath_.startsWith('@')) socketPath_.clear();
    if (socketPath_.size() >= static_cast<qsizetype>(sizeof(sockaddr_un::sun_path))) socketPath_.clear();
    const qint64 usec = watchdogMicroseconds();
    if (enabled() && usec > 0) watchdogIntervalMs_ = static_cast<int>(qMax<qint64>(1, usec / 2000));
    watchdog_.setTimerType(Qt::PreciseTimer);
    connect(&watchdog_, &QTimer::timeout, this, [this] { send(QByteArrayLiteral("WATCHDOG=1")); });
}

void SystemdNotifier::ready() {
    send(QByteArrayLiteral("READY=1"));
}

void SystemdNotifier::stopping() {
    watchdog_.stop();
    send(QByteArrayLiteral("STOPPING=1"));
}

void SystemdNotifier::reloading() {
    send(QByteArrayLiteral("RELOADING=1"));
}

void SystemdNotifier::startWatchdog() {
    if (watchdogIntervalMs_ <= 0) return;
    send(QByteArrayLiteral("WATCHDOG=1"));
    watchdog_.start(watchdogIntervalMs_);
}

bool SystemdNotifier::send(const QByteArray& message) {
    if (!enabled()) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath_.constData(), static_cast<size_t>(socketPath_.size()));
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketPath_.size());
    if (socketPath_.startsWith('@')) {
        address.sun_path[0] = '\0'; // abstract namespace: no terminating NUL counts
    } else {
        length += 1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const ssize_t sent = ::sendto(fd, message.constData(), static_cast<size_t>(message.size()), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    return sent == message.size();
}

} // namespace tcpsrv
