/*
 * Moves a log into numbered copies, and appends whole entries, under one process-wide mutex, so no
 * rotation can fall between another thread's size check and its write. The running limit is an
 * atomic that readRunningLimit sets from the INI and appendEntry reads. A file is rotated at
 * start-up when it passes a fixed size, and while running before an entry that would take a
 * non-empty file past the limit.
 */
#include "logs/LogRotation.h"

#include "base/Ini.h"
#include "text/NumericText.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace tcpsrv {

namespace {

constexpr qint64 kBytesPerMB = 1024 * 1024;

// Until readRunningLimit runs, the limit is 50 MB, that is 52,428,800 bytes.
std::atomic<qint64> runningLimit{static_cast<qint64>(LogRotation::kDefaultRunningLimitMB * kBytesPerMB)};

// Entries come from the service thread and from the workers; one rotation at a time.
QMutex& rotationMutex() {
    static QMutex mutex;
    return mutex;
}

QString keptName(const QString& path, int n) {
    return path + QLatin1Char('.') + QString::number(n);
}

bool rotateLocked(const QString& path) {
    // The oldest copy goes first and the renames run from the top down, so each rename finds its
    // target name free.
    QFile::remove(keptName(path, LogRotation::kKeptFiles));
    for (int n = LogRotation::kKeptFiles - 1; n >= 1; --n)
        if (QFile::exists(keptName(path, n))) QFile::rename(keptName(path, n), keptName(path, n + 1));
    return QFile::rename(path, keptName(path, 1));
}

// Writes all of the bytes at the end of the file, or none: a write cut
// short (a full disk) is taken back. 0, or the system's error number.
int writeWhole(int fd, const QByteArray& bytes) {
    // The end offset before the write is where a write cut short is truncated back to.
    const off_t before = ::lseek(fd, 0, SEEK_END);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            done += n;
            continue;
        }
        // A write that returns 0 bytes while bytes are still left is taken as no room.
        const int error = n < 0 ? errno : ENOSPC;
        if (done > 0 && before >= 0 && ::ftruncate(fd, before) != 0) {
            // The part stays; nothing more can be done about it.
        }
        return error;
    }
    return 0;
}

} // namespace

bool LogRotation::rotate(const QString& path) {
    QMutexLocker lock(&rotationMutex());
    return rotateLocked(path);
}

void LogRotation::rotateIfLargerThanStartUpLimit(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() && info.isFile() && info.size() > kStartUpLimitBytes) rotate(path);
}

void LogRotation::readRunningLimit(const QString& iniFile) {
    double mb = numericValue(ReadIni(iniFile, QStringLiteral("PARAM"), QStringLiteral("LogMaxMB")));
    // The negated test also turns a value that is not a number into the default.
    if (!(mb > 0)) mb = kDefaultRunningLimitMB;
    // Fractions are allowed: 0.5 gives llround(524288.0) = 524,288 bytes. The result is never
    // below 1 byte.
    runningLimit = std::max<qint64>(1, std::llround(mb * kBytesPerMB));
}

qint64 LogRotation::runningLimitBytes() {
    return runningLimit;
}

bool LogRotation::appendEntry(const QString& path, const QByteArray& entry, QString* why, bool* noRoom) {
    QMutexLocker lock(&rotationMutex());
    const QFileInfo info(path);
    // An empty file is never rotated, so an entry larger than the limit still lands whole in a
    // file of its own.
    if (info.exists() && info.size() > 0 && info.size() + entry.size() > runningLimit) rotateLocked(path);
    QFile f(path);
    if (noRoom) *noRoom = false;
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (why) *why = f.errorString();
        return false;
    }
    const int error = writeWhole(f.handle(), entry);
    if (error == 0) return true;
    if (why) *why = QString::fromLocal8Bit(std::strerror(error));
    // A full disk and an exhausted quota both count as no room; any other error leaves noRoom
    // false.
    if (noRoom) *noRoom = error == ENOSPC || error == EDQUOT;
    return false;
}

} // namespace tcpsrv
