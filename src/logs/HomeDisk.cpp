#include "logs/HomeDisk.h"

#include "base/Clock.h"
#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"

#include <QMutex>

#include <atomic>
#include <utility>

namespace tcpsrv {

namespace {

struct DiskState {
    QMutex mutex;
    int writers = 0; // the kinds of writer that met the full disk
    std::optional<HomeDisk::Full> full;
};

DiskState& diskState() {
    static DiskState state;
    return state;
}

// The same bits, read without the lock by every write that succeeds.
std::atomic<int> failingWriters{0};

} // namespace

std::optional<HomeDisk::Full> HomeDisk::full() {
    DiskState& s = diskState();
    QMutexLocker lock(&s.mutex);
    return s.full;
}

void HomeDisk::noRoom(Writer writer, const QString& label, const QString& why) {
    DiskState& s = diskState();
    bool first = false;
    {
        QMutexLocker lock(&s.mutex);
        s.writers |= static_cast<int>(writer);
        failingWriters = s.writers;
        if (!s.full) {
            s.full = Full{currentDateTime(), why};
            first = true;
        }
    }
    // Its own record finds the disk full already: kept, never a second entry.
    if (first)
        LoudError(label, OpError{ErrNo::DiskFull,
                                 QStringLiteral("the home's disk is full (%1): orders are refused and error "
                                                "entries wait in memory until there is room")
                                     .arg(why),
                                 label});
}

void HomeDisk::written(Writer writer) {
    if ((failingWriters.load() & static_cast<int>(writer)) == 0) return;
    // The entries kept meanwhile go first: while the error log cannot take
    // them the disk is still full.
    bool wroteKept = false;
    if (!writeKeptErrorEntries(&wroteKept)) return;
    std::optional<Full> was;
    DiskState& s = diskState();
    {
        QMutexLocker lock(&s.mutex);
        s.writers &= ~static_cast<int>(writer);
        if (wroteKept) s.writers &= ~static_cast<int>(Writer::Log);
        failingWriters = s.writers;
        if (s.writers == 0) was = std::exchange(s.full, std::nullopt);
    }
    if (was)
        WriteFGLog(QStringLiteral("DISK"),
                   QStringLiteral("the home's disk takes writes again (full since %1)")
                       .arg(was->since.toString(QStringLiteral("HH:mm:ss"))));
}

void HomeDisk::resetForTesting() {
    DiskState& s = diskState();
    QMutexLocker lock(&s.mutex);
    s.writers = 0;
    failingWriters = 0;
    s.full.reset();
}

} // namespace tcpsrv
