/*
 * Binds a Unix datagram socket to a filesystem path or, for names beginning with '@', to an
 * abstract name, and reads datagrams with poll and recv, stamping each with the milliseconds since
 * construction. collect and collectUntil loop over receive against one deadline, and arrivals
 * filters a collected list by exact text. A socket that failed to bind leaves fd_ at -1, so
 * receive returns false at once.
 */
#include "support/NotifySocket.h"

#include <QFile>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace tcpsrv::test {

NotifySocket::NotifySocket(const QString& address) : address_(address) {
    clock_.start();
    const QByteArray name = QFile::encodeName(address);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // A name too long for sun_path leaves the socket unmade, and isValid then reports false.
    if (name.size() >= static_cast<qsizetype>(sizeof(sa.sun_path))) return;
    std::memcpy(sa.sun_path, name.constData(), static_cast<size_t>(name.size()));
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    // An abstract name swaps its '@' for a NUL and its length counts no terminator; a path adds
    // one byte for its trailing NUL, which sa{} already zeroed.
    if (name.startsWith('@'))
        sa.sun_path[0] = '\0';
    else
        length += 1;
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), length) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

NotifySocket::~NotifySocket() {
    if (fd_ >= 0) ::close(fd_);
    if (!address_.startsWith(QLatin1Char('@'))) QFile::remove(address_);
}

bool NotifySocket::receive(int timeoutMs, Message* message) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) return false;
    *message = Message{QByteArray(buffer, static_cast<qsizetype>(n)), clock_.elapsed()};
    return true;
}

std::vector<NotifySocket::Message> NotifySocket::collect(int forMs) {
    std::vector<Message> messages;
    const qint64 end = clock_.elapsed() + forMs;
    Message m;
    // The time left is recomputed after each wait, so a 200 ms collect that gets a datagram at 120
    // ms polls only the last 80 ms.
    for (qint64 left = forMs; left > 0; left = end - clock_.elapsed())
        if (receive(static_cast<int>(left), &m)) messages.push_back(m);
    return messages;
}

std::vector<NotifySocket::Message> NotifySocket::collectUntil(const QByteArray& text, int timeoutMs) {
    std::vector<Message> messages;
    const qint64 end = clock_.elapsed() + timeoutMs;
    Message m;
    for (qint64 left = timeoutMs; left > 0; left = end - clock_.elapsed()) {
        if (!receive(static_cast<int>(left), &m)) continue;
        messages.push_back(m);
        if (m.text == text) break;
    }
    return messages;
}

std::vector<qint64> arrivals(const std::vector<NotifySocket::Message>& messages, const QByteArray& text) {
    std::vector<qint64> times;
    for (const auto& m : messages)
        if (m.text == text) times.push_back(m.atMs);
    return times;
}

} // namespace tcpsrv::test
