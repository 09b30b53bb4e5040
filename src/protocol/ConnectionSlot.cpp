#include "protocol/ConnectionSlot.h"

#include "text/Big5.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tcpsrv {

bool setClientSocketOptions(qintptr descriptor) {
    const int fd = static_cast<int>(descriptor);
    // A pad that vanished without a close (battery out, out of range) is
    // found within about 90 seconds of silence, and its slot is freed.
    const int on = 1, idle = 60, interval = 10, probes = 3;
    // A pad sends a request and waits for every reply: with Nagle's rule a
    // reply written behind one still unacknowledged (ORDERB's answer behind
    // its acknowledgement, a result behind its first piece) waited for the
    // pad's delayed ACK, 40 ms each time.
    return setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

namespace {

constexpr int kCloseGraceMs = 5000;
// One read takes at most this much; a longer piece is read again at once.
constexpr size_t kReadBytes = 64 * 1024;
// The output buffer keeps its memory between replies up to this size.
constexpr qsizetype kKeptOutputCapacity = 64 * 1024;
// Unread input thrown away before a close from this side, so the close is a
// plain end of stream and not a reset that could take the last reply with it.
constexpr int kDrainReadsBeforeClose = 16;

} // namespace

ConnectionSlot::ConnectionSlot(int index, qsizetype maxMessageBytes, QObject* parent)
    : QObject(parent), index_(index), framer_(maxMessageBytes) {
    readNotifier_.setParent(this);
    writeNotifier_.setParent(this);
    loginTimer_.setParent(this);
    closeTimer_.setParent(this);
    connect(&readNotifier_, &QSocketNotifier::activated, this, &ConnectionSlot::onReadable);
    connect(&writeNotifier_, &QSocketNotifier::activated, this, &ConnectionSlot::onWritable);
    loginTimer_.setSingleShot(true);
    connect(&loginTimer_, &QTimer::timeout, this, [this] {
        if (isConnected() && !loginTag_) emit loginTimedOut(this);
    });
    closeTimer_.setSingleShot(true);
    // A client that does not read what is left does not hold the slot either.
    connect(&closeTimer_, &QTimer::timeout, this, [this] {
        if (state_ == State::Closing) finishClose();
    });
}

ConnectionSlot::~ConnectionSlot() {
    closeSilently();
}

void ConnectionSlot::setLoginTag(std::optional<QString> tag) {
    if (tag) {
        loginTimer_.stop();
        loggedInOnce_ = true;
    }
    loginTag_ = std::move(tag);
}

QString ConnectionSlot::logKind() const {
    return remoteAddress_ + QLatin1Char('(') + QString::number(index_) + QLatin1Char(')');
}

bool ConnectionSlot::send(const QString& text) {
    return sendBytes(toBig5(text));
}

bool ConnectionSlot::sendBytes(const QByteArray& bytes) {
    if (!isConnected()) return false;
    if (out_.isEmpty() && !corked_) {
        // Nothing waits before it: straight to the network, and only what it
        // does not take is kept.
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(descriptor_, bytes.constData() + done,
                                     static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
            if (n >= 0) {
                done += n;
                continue;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            failLater();
            return false;
        }
        if (done < bytes.size()) {
            out_.append(bytes.constData() + done, bytes.size() - done);
            setWriteWatch(true);
        }
        if (done > 0) emit bytesWritten(this, done);
        // The receiver of bytesWritten may have closed the connection.
        if (!isConnected()) return false;
    } else {
        // Behind output still waiting (its write notifier is on) or corked.
        out_.append(bytes);
    }
    const qint64 waiting = bytesToWrite();
    if (maxPendingBytes_ > 0 && waiting > maxPendingBytes_) {
        dropForOverflow(waiting);
        return false;
    }
    return true;
}

bool ConnectionSlot::writeWaiting() {
    qint64 written = 0;
    bool failed = false;
    while (outSent_ < out_.size()) {
        const ssize_t n = ::send(descriptor_, out_.constData() + outSent_,
                                 static_cast<size_t>(out_.size() - outSent_), MSG_NOSIGNAL);
        if (n >= 0) {
            outSent_ += n;
            written += n;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) failed = true;
        break;
    }
    if (failed) return false;
    if (outSent_ == out_.size()) {
        if (out_.capacity() > kKeptOutputCapacity)
            out_.clear();
        else
            out_.resize(0);
        outSent_ = 0;
    } else if (outSent_ >= out_.size() / 2) {
        // What left is dropped from the front once it is half of the buffer.
        out_.remove(0, outSent_);
        outSent_ = 0;
    }
    setWriteWatch(bytesToWrite() > 0);
    if (written > 0) emit bytesWritten(this, written);
    return true;
}

void ConnectionSlot::setWriteWatch(bool on) {
    if (writeNotifier_.isEnabled() != on) writeNotifier_.setEnabled(on);
}

void ConnectionSlot::onReadable() {
    const quint64 id = connectionId_;
    char buffer[kReadBytes];
    for (;;) {
        const ssize_t n = ::recv(descriptor_, buffer, sizeof buffer, 0);
        if (n > 0) {
            emit bytesArrived(this, QByteArray(buffer, n));
            // The piece's commands may have ended the connection (a lock-out,
            // the output cap) or the service; then nothing more is read here.
            if (connectionId_ != id || state_ != State::Connected) return;
            if (static_cast<size_t>(n) < sizeof buffer) return; // the rest, if any, calls again
            continue;
        }
        if (n == 0) {
            // The client finished sending (closed, or shut its side): what
            // was already answered goes out, then the connection is closed.
            state_ = State::Closing;
            inputEnded_ = true;
            readNotifier_.setEnabled(false);
            loginTimer_.stop();
            if (bytesToWrite() == 0)
                finishClose();
            else
                closeTimer_.start(kCloseGraceMs);
            return;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        // Reset by the client, or a failure of the connection: it is gone.
        finishClose();
        return;
    }
}

void ConnectionSlot::onWritable() {
    if (!writeWaiting()) {
        finishClose();
        return;
    }
    if (state_ == State::Closing && bytesToWrite() == 0) finishClose();
}

void ConnectionSlot::sendNow() {
    corked_ = false;
    if (state_ == State::Free || bytesToWrite() == 0) return;
    if (!writeWaiting()) {
        failLater();
        return;
    }
    if (state_ == State::Closing && bytesToWrite() == 0) finishCloseLater();
}

void ConnectionSlot::flush(int waitMs) {
    QDeadlineTimer deadline(waitMs);
    while (state_ != State::Free && bytesToWrite() > 0) {
        if (!writeWaiting()) {
            failLater();
            return;
        }
        if (bytesToWrite() == 0 || deadline.hasExpired()) return;
        pollfd p{descriptor_, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(deadline.remainingTime())) < 0 && errno != EINTR) return;
    }
}

// A send met a broken connection while a command runs: it stops taking
// output now and is reported closed on the next turn, outside the command.
void ConnectionSlot::failLater() {
    if (state_ == State::Free) return;
    state_ = State::Closing;
    readNotifier_.setEnabled(false);
    setWriteWatch(false);
    out_.clear();
    outSent_ = 0;
    finishCloseLater();
}

void ConnectionSlot::finishCloseLater() {
    const quint64 id = connectionId_;
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (connectionId_ == id && state_ == State::Closing) finishClose();
        },
        Qt::QueuedConnection);
}

void ConnectionSlot::finishClose() {
    if (state_ == State::Free) return;
    // Input nobody will read is taken first: closing over it would reset the
    // connection and could take the last reply with it.
    char sink[4096];
    for (int i = 0; i < kDrainReadsBeforeClose && !inputEnded_; ++i) {
        const ssize_t n = ::recv(descriptor_, sink, sizeof sink, MSG_DONTWAIT);
        if (n <= 0 && !(n < 0 && errno == EINTR)) break;
    }
    release();
    emit closedByClient(this);
}

void ConnectionSlot::closeAfterReply() {
    if (!isConnected()) return;
    state_ = State::Closing;
    readNotifier_.setEnabled(false);
    loginTimer_.stop();
    closeTimer_.start(kCloseGraceMs);
    // Closed once the reply has gone out: by the write that finishes it, or
    // on the next turn when nothing waits (never inside the command itself).
    if (bytesToWrite() == 0) finishCloseLater();
}

void ConnectionSlot::closeNow() {
    finishClose();
}

// A client that sends but does not read would have the server keep its
// replies without end: past the cap its connection goes, the others stay.
void ConnectionSlot::dropForOverflow(qint64 waitingBytes) {
    release();
    emit outputOverflow(this, waitingBytes);
    emit closedByClient(this);
}

void ConnectionSlot::releaseMessages() {
    holding_ = false;
    emit messagesReleased(this);
}

void ConnectionSlot::attach(int descriptor, const QString& address, quint16 port, quint64 acceptOrder) {
    closeSilently();
    ++connectionId_;
    descriptor_ = descriptor;
    state_ = State::Connected;
    remoteAddress_ = address;
    remotePort_ = port;
    acceptOrder_ = acceptOrder;
    loginTag_.reset();
    loggedInOnce_ = false;
    wrongPasswords_ = 0;
    framer_.clear();
    corked_ = false;
    inputEnded_ = false;
    // Keep-alive and no delay come with the socket from the listening one
    // (setClientSocketOptions). Bytes or a close that came before the slot
    // took it are seen by the read notifier at once.
    readNotifier_.setSocket(descriptor);
    readNotifier_.setEnabled(true);
    writeNotifier_.setSocket(descriptor);
    if (loginTimeoutMs_ > 0) loginTimer_.start(loginTimeoutMs_);
}

void ConnectionSlot::release() {
    if (state_ == State::Free) return;
    // The notifiers let go of the descriptor before it is closed: its number
    // may come back at once for the next connection, on any slot.
    readNotifier_.setEnabled(false);
    writeNotifier_.setEnabled(false);
    ::close(descriptor_);
    descriptor_ = -1;
    state_ = State::Free;
    out_.clear();
    outSent_ = 0;
    corked_ = false;
    framer_.clear();
    // A reply still pending for the old connection goes nowhere.
    holding_ = false;
    held_.clear();
    loginTimer_.stop();
    closeTimer_.stop();
    ++connectionId_;
    emit connectionEnded(this);
}

void ConnectionSlot::closeSilently() {
    release();
}

} // namespace tcpsrv
