#include "logs/LogRotation.h"

#include "base/Ini.h"
#include "text/NumericText.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <atomic>
#include <cmath>

namespace tcpsrv {

namespace {

constexpr qint64 kBytesPerMB = 1024 * 1024;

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
    QFile::remove(keptName(path, LogRotation::kKeptFiles));
    for (int n = LogRotation::kKeptFiles - 1; n >= 1; --n)
        if (QFile::exists(keptName(path, n))) QFile::rename(keptName(path, n), keptName(path, n + 1));
    return QFile::rename(path, keptName(path, 1));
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
    if (!(mb > 0)) mb = kDefaultRunningLimitMB;
    runningLimit = std::max<qint64>(1, std::llround(mb * kBytesPerMB));
}

qint64 LogRotation::runningLimitBytes() {
    return runningLimit;
}

bool LogRotation::appendEntry(const QString& path, const QByteArray& entry, QString* why) {
    QMutexLocker lock(&rotationMutex());
    const QFileInfo info(path);
    if (info.exists() && info.size() > 0 && info.size() + entry.size() > runningLimit) rotateLocked(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (why) *why = f.errorString();
        return false;
    }
    if (f.write(entry) != entry.size()) {
        if (why) *why = f.errorString();
        return false;
    }
    return true;
}

} // namespace tcpsrv
