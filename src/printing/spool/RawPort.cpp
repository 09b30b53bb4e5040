/*
 * Opens a raw printer port (a name starting LPT or COM), sends it bytes and closes it without
 * letting any step hold the thread for long. The name is resolved to a target through the INI
 * section PORTS, or through default device paths. Depending on the target, the port is a
 * non-blocking device, a file opened for appending, or a non-blocking TCP socket. A network
 * printer's host name is either looked up by PrinterHostLookup on an event-loop thread and passed
 * to open(), or looked up inside open() in a private event loop. After open, callers write, may
 * ask for status and call finish() on sockets, then close, which the destructor also does.
 */
#include "printing/spool/RawPort.h"

#include "base/Ini.h"
#include "base/ProcessSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace tcpsrv {

namespace {

// The text for an errno value, through strerror, decoded in the local 8-bit encoding.
QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// The milliseconds left of the limit since the clock started, never below zero: with a limit of
// 3000 and 3200 elapsed, it gives 0, which callers treat as expired.
int remainingMs(const QElapsedTimer& clock, int limitMs) {
    const qint64 left = limitMs - clock.elapsed();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Splits "HOST:PORT", "[v6]:PORT" or "HOST" (port 9100, the usual raw port).
bool splitHostPort(const QString& text, QString* host, QString* port) {
    // Traces: "[fe80::1]:9101" gives host "fe80::1" and port "9101"; "kitchen" keeps the port at
    // 9100. Text without brackets is split at its last colon, so a v6 address needs the brackets
    // to keep its colons.
    QString h = text;
    QString p = QStringLiteral("9100");
    if (h.startsWith(QLatin1Char('['))) {
        const qsizetype close = h.indexOf(QLatin1Char(']'));
        // An opening bracket with no closing one is rejected.
        if (close < 0) return false;
        const QString rest = h.mid(close + 1);
        h = h.mid(1, close - 1);
        // After "]", only ":PORT" or nothing is accepted; "[::1]x" is rejected.
        if (rest.startsWith(QLatin1Char(':')))
            p = rest.mid(1);
        else if (!rest.isEmpty())
            return false;
    } else if (const qsizetype colon = h.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        p = h.mid(colon + 1);
        h = h.left(colon);
    }
    bool ok = false;
    const int number = p.toInt(&ok);
    // An empty host (":9100"), a non-numeric port or one outside 1 to 65535 fails. The port is
    // written back through QString::number, so "09100" becomes "9100".
    if (h.isEmpty() || !ok || number <= 0 || number > 65535) return false;
    *host = h;
    *port = QString::number(number);
    return true;
}

// The host name of a network target, when it is one and names no address.
QString hostNameOf(const QString& target) {
    if (!target.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive)) return {};
    QString host;
    QString port;
    if (!splitHostPort(target.mid(6), &host, &port)) return {};
    return QHostAddress(host).isNull() ? host : QString();
}

// A lookup for a thread that runs no event loop: it waits in one of its own.
PrinterHost lookUpWaiting(const QString& hostName, int limitMs) {
    PrinterHostLookup lookup;
    // This preset is overwritten by whatever finished() carries. Both the lookup's answer and its
    // deadline timer are delivered by the loop below, so exec() ends once either one arrives.
    PrinterHost found{hostName, {}, QStringLiteral("name lookup timed out"), QDeadlineTimer(limitMs)};
    QEventLoop loop;
    QObject::connect(&lookup, &PrinterHostLookup::finished, &loop, [&](const PrinterHost& host) {
        found = host;
        loop.quit();
    });
    lookup.start(hostName, limitMs);
    loop.exec();
    return found;
}

} // namespace

// Empty for names that are not LPT/COM, for unmapped names, for device or file targets, and for
// targets given as numeric addresses.
QString printerHostToLookUp(const QString& portName) {
    return hostNameOf(rawPortTarget(portName));
}

PrinterHostLookup::PrinterHostLookup(QObject* parent) : QObject(parent) {
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    // At the limit, the lookup is aborted and answered with a timeout. Because answer() resets
    // lookupId_, a late result is then ignored by the id check in start().
    connect(&deadline_, &QTimer::timeout, this, [this] {
        QHostInfo::abortHostLookup(lookupId_);
        answer(QStringLiteral("name lookup timed out"), {});
    });
}

PrinterHostLookup::~PrinterHostLookup() {
    // -1 means no lookup is under way, so nothing is aborted.
    if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
}

void PrinterHostLookup::start(const QString& hostName, int limitMs) {
    // A second start() abandons the first lookup. A stray answer from it would also fail the id
    // check, since lookupId_ is replaced below.
    if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
    // The deadline starts counting here and travels with the result. openNetwork uses what remains
    // of it for the connect, so time spent on the lookup reduces the time left for connecting.
    host_ = PrinterHost{hostName, {}, {}, QDeadlineTimer(limitMs)};
    deadline_.start(limitMs);
    // The answer is always queued, so the id is known by the time it comes.
    lookupId_ = QHostInfo::lookupHost(hostName, this, [this](const QHostInfo& info) {
        if (info.lookupId() != lookupId_) return; // an abandoned lookup
        answer(info.error() == QHostInfo::NoError ? QString() : info.errorString(), info.addresses());
    });
}

void PrinterHostLookup::answer(const QString& error, const QList<QHostAddress>& addresses) {
    // Stopping the timer and clearing the id means the timeout cannot answer a second time, and
    // the destructor aborts nothing.
    deadline_.stop();
    lookupId_ = -1;
    host_.addresses = addresses;
    // A lookup that succeeded but returned no addresses gets the error "no address". Whenever
    // addresses exist, the error is empty.
    host_.error = addresses.isEmpty() && error.isEmpty() ? QStringLiteral("no address") : error;
    emit finished(host_);
}

bool isRawPortName(const QString& portName) {
    // Only the first three letters are checked, so "lpt7x" passes too. rawPortTarget then gives a
    // target to such names only when they are mapped in the INI.
    const QString prefix = portName.left(3).toUpper();
    return prefix == QLatin1String("LPT") || prefix == QLatin1String("COM");
}

QString rawPortTarget(const QString& portName) {
    if (!isRawPortName(portName)) return {};
    const QString name = portName.toUpper();
    // A mapping in [PORTS] under the upper-cased name takes precedence over the default device.
    const QString mapped = ReadIni(processSettings().IniFile, QStringLiteral("PORTS"), name);
    if (!mapped.isEmpty()) return mapped;
    static const QRegularExpression numbered(QStringLiteral("^(LPT|COM)([1-9])$"));
    const QRegularExpressionMatch m = numbered.match(name);
    if (!m.hasMatch()) return {};
    // "COM3" gives index 2, so "/dev/ttyS2"; "LPT1" gives "/dev/lp0". "LPT10" does not match, so
    // it has no target unless it is mapped.
    const int index = m.captured(2).toInt() - 1;
    return (m.captured(1) == QLatin1String("LPT") ? QStringLiteral("/dev/lp") : QStringLiteral("/dev/ttyS")) +
           QString::number(index);
}

bool IsPortUsable(const QString& portName) {
    if (!isRawPortName(portName)) return false;
    RawPort port;
    // The temporary port is closed by its destructor. For a network target this still performs the
    // name lookup and connect, up to 3 s.
    return port.open(portName);
}

RawPort::~RawPort() {
    close();
}

bool RawPort::fail(const QString& why) {
    // Records the reason and returns false, so that callers can end with return fail(...).
    error_ = why;
    return false;
}

bool RawPort::open(const QString& portName) {
    return openPort(portName, nullptr);
}

bool RawPort::open(const QString& portName, const PrinterHost& host) {
    return openPort(portName, &host);
}

bool RawPort::openPort(const QString& portName, const PrinterHost* host) {
    // Closing first means a reused RawPort drops the previous descriptor and flags. Clearing
    // error_ means errorText() only describes this attempt.
    close();
    error_.clear();
    if (!isRawPortName(portName)) return fail(QStringLiteral("not a printer port name: ") + portName);
    const QString target = rawPortTarget(portName);
    if (target.isEmpty()) return fail(QStringLiteral("no target for port ") + portName.toUpper());
    if (target.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive))
        return openNetwork(target.mid(6), host);
    if (target.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) return openFile(target.mid(7));
    return openDevice(target);
}

bool RawPort::openDevice(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking: a serial line without carrier or a printer that is
    // offline must not hold the open (or any write) indefinitely.
    int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // When read-write access is refused (EACCES) or the file system is read-only, the device is
    // opened write-only. Status is only read over sockets.
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(native.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(path + QStringLiteral(": ") + systemError(errno));
    fd_ = fd;
    return true;
}

bool RawPort::openFile(const QString& path) {
    // A relative path is resolved against processSettings().Folder. O_APPEND makes successive jobs
    // accumulate in the file, and 0644 only applies when the file is created.
    const QString local = QDir::isAbsolutePath(path) ? path : QDir(processSettings().Folder).filePath(path);
    const int fd =
        ::open(QFile::encodeName(local).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return fail(local + QStringLiteral(": ") + systemError(errno));
    fd_ = fd;
    file_ = true;
    return true;
}

bool RawPort::openNetwork(const QString& hostAndPort, const PrinterHost* given) {
    QString host;
    QString service;
    if (!splitHostPort(hostAndPort, &host, &service))
        return fail(QStringLiteral("bad printer address: ") + hostAndPort);
    PrinterHost found;
    // A literal address needs no lookup. Without a given host, the lookup blocks in a private
    // loop. A given host is reused only if its name still matches; otherwise the INI mapping
    // changed between the lookup and this open.
    if (const QHostAddress address(host); !address.isNull()) {
        // A literal address gets a fresh 3 s deadline, since no lookup time was spent.
        found = PrinterHost{host, {address}, {}, QDeadlineTimer(kConnectLimitMs)};
    } else if (!given) {
        found = lookUpWaiting(host, kConnectLimitMs);
    } else if (given->name == host) {
        found = *given;
    } else {
        return fail(hostAndPort + QStringLiteral(": the printer's address changed during its name lookup"));
    }
    if (found.addresses.isEmpty()) return fail(hostAndPort + QStringLiteral(": ") + found.error);

    QString lastError = QStringLiteral("no address");
    // Addresses are tried in order and all share one deadline, so a slow first address can use up
    // the time meant for the others.
    for (const QHostAddress& candidate : std::as_const(found.addresses)) {
        // The address is numeric: no name server is asked here.
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        // getaddrinfo only builds a sockaddr of the right family from the numeric address and
        // port.
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        addrinfo* a = nullptr;
        if (const int status = getaddrinfo(candidate.toString().toLatin1().constData(),
                                           service.toLatin1().constData(), &hints, &a);
            status != 0) {
            lastError = QString::fromLocal8Bit(gai_strerror(status));
            continue;
        }
        // The socket is non-blocking, so connect returns EINPROGRESS and the poll below limits the
        // wait to the deadline.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = systemError(errno);
            freeaddrinfo(a);
            continue;
        }
        int status = ::connect(fd, a->ai_addr, a->ai_addrlen);
        freeaddrinfo(a);
        if (status < 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int ready;
            do
                ready = ::poll(&p, 1, static_cast<int>(found.deadline.remainingTime()));
            while (ready < 0 && errno == EINTR);
            if (ready > 0) {
                int soError = 0;
                socklen_t len = sizeof soError;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
                status = soError == 0 ? 0 : -1;
                errno = soError;
            } else {
                status = -1;
                // A poll that timed out becomes ETIMEDOUT; a poll error keeps its own errno.
                errno = ready == 0 ? ETIMEDOUT : errno;
            }
        }
        if (status == 0) {
            fd_ = fd;
            // socket_ makes write use send with MSG_NOSIGNAL, and enables askStatus and finish.
            socket_ = true;
            return true;
        }
        lastError = systemError(errno);
        ::close(fd);
        // Once the deadline has expired, the remaining addresses are not tried, and the last error
        // is reported.
        if (found.deadline.hasExpired()) break;
    }
    return fail(hostAndPort + QStringLiteral(": ") + lastError);
}

bool RawPort::write(QByteArrayView bytes) {
    // Loops until every byte is sent. The stall clock restarts on any progress, so a slow but
    // moving printer never fails, while one that takes nothing for kStallLimitMs does.
    if (fd_ < 0) return fail(QStringLiteral("port not open"));
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    while (left > 0) {
        // MSG_NOSIGNAL makes a printer that closed the connection produce an EPIPE error instead
        // of a SIGPIPE signal.
        const ssize_t n = socket_ ? ::send(fd_, data, static_cast<size_t>(left), MSG_NOSIGNAL)
                                  : ::write(fd_, data, static_cast<size_t>(left));
        if (n > 0) {
            data += n;
            left -= n;
            sinceProgress.restart();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A return of 0, and EAGAIN from a full non-blocking device or socket, both fall through
        // to the wait below.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail(systemError(errno));
        // The printer takes nothing right now: wait a little, up to the stall limit.
        const int wait = remainingMs(sinceProgress, kStallLimitMs);
        if (wait == 0) return fail(QStringLiteral("the printer accepted nothing for 3 seconds"));
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, wait < 50 ? wait : 50);
    }
    return true;
}

bool RawPort::askStatus(QByteArrayView request, int limitMs, unsigned char* answer) {
    // Only sockets can answer. The request goes through write(), so it follows the same stall
    // rule, and the limit counts from after it was sent.
    if (fd_ < 0 || !socket_) return false;
    if (!write(request)) return false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        // With no time left, the poll returns 0 at once and the request ends false.
        const int ready = ::poll(&p, 1, remainingMs(clock, limitMs));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char byte = 0;
        const ssize_t n = ::recv(fd_, &byte, 1, 0);
        if (n == 1) {
            *answer = static_cast<unsigned char>(byte);
            return true;
        }
        // A poll can report data that recv then does not deliver; it is retried until the limit.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return false; // closed by the printer, or an error
    }
}

bool RawPort::finish() {
    // Devices and files return true at once. On sockets, TIOCOUTQ is read every 20 ms. The clock
    // restarts whenever the count changes: 8000 then 5000 resets it, while 5000 held for 3 s fails
    // with "(5000 bytes not taken)".
    if (fd_ < 0) return fail(QStringLiteral("port not open"));
    if (!socket_) return true;
    // Bytes still in the send queue have not been acknowledged by the
    // printer; a printer that stops reading leaves them there.
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    int last = -1;
    for (;;) {
        int pending = 0;
        if (::ioctl(fd_, TIOCOUTQ, &pending) != 0) return fail(systemError(errno));
        if (pending == 0) return true;
        if (pending != last) {
            last = pending;
            sinceProgress.restart();
        }
        if (remainingMs(sinceProgress, kStallLimitMs) == 0)
            return fail(
                QStringLiteral("the printer took nothing for 3 seconds (%1 bytes not taken)").arg(pending));
        ::poll(nullptr, 0, 20);
    }
}

void RawPort::close() {
    // Calling close on a port that is already closed does nothing. Resetting the flags afterwards
    // makes isOpen, isNetwork and isFile all false.
    if (fd_ < 0) return;
    if (socket_) {
        ::shutdown(fd_, SHUT_WR);
    } else if (::isatty(fd_)) {
        // Closing a serial line waits for its output to drain, possibly for
        // half a minute; wait here instead while it still makes progress,
        // then drop what the line refuses to take.
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        int pending = 0;
        int last = -1;
        // The loop ends when the queue is empty, when the count stops changing for kStallLimitMs,
        // or when ioctl fails.
        while (::ioctl(fd_, TIOCOUTQ, &pending) == 0 && pending > 0 &&
               remainingMs(sinceProgress, kStallLimitMs) > 0) {
            if (pending != last) {
                last = pending;
                sinceProgress.restart();
            }
            ::poll(nullptr, 0, 20);
        }
        ::tcflush(fd_, TCOFLUSH);
    }
    ::close(fd_);
    fd_ = -1;
    socket_ = false;
    file_ = false;
}

} // namespace tcpsrv
