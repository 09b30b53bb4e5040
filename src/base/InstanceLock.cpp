/*
 * Keeps one server per folder and program name. acquire opens or creates the lock file and takes a
 * non-blocking exclusive flock on it; the descriptor stays open in fd_ until destruction, and
 * closing it releases the lock. A second process that fails to lock reads the process id that
 * recordHolder wrote.
 */
#include "base/InstanceLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tcpsrv {

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool InstanceLock::acquire(const QString& folder, const QString& prog) {
    const QString name = folder + QLatin1Char('/') + prog + QStringLiteral(".lock");
    const QByteArray path = QFile::encodeName(name);
    // Reset first, so each call reports only its own outcome.
    heldByAnother_ = false;
    holderPid_ = 0;
    failure_.clear();
    // O_CLOEXEC closes the descriptor on exec, so a re-executed process can take the lock afresh.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        failure_ = QStringLiteral("cannot open %1: %2").arg(name, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        if (why == EWOULDBLOCK) {
            heldByAnother_ = true;
            char text[32] = {};
            // Reads at most 31 bytes; the zeroed buffer stays terminated. Text that is no number,
            // or an empty file, gives 0.
            const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
            holderPid_ = got > 0 ? QByteArray(text, static_cast<int>(got)).trimmed().toLongLong() : 0;
        } else {
            failure_ = QStringLiteral("cannot lock %1: %2").arg(name, QString::fromLocal8Bit(strerror(why)));
        }
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void InstanceLock::recordHolder() {
    if (fd_ < 0) return;
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    // Truncating first keeps an older, longer id from leaving digits behind. Writing "12345\n"
    // over "1234567\n" without it would leave "12345\n7\n", which reads as no number.
    if (::ftruncate(fd_, 0) == 0) (void)!::pwrite(fd_, pid.constData(), static_cast<size_t>(pid.size()), 0);
}

} // namespace tcpsrv
