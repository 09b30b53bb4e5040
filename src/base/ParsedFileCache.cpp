/*
 * Builds a FileStamp from stat: the device, inode, size and nanosecond modify and change times. It
 * also tells whether a stamp is too new for the parsed file to be kept, since a change within the
 * same clock tick would leave the stamp as it was.
 */
#include "base/ParsedFileCache.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>
#include <time.h>

namespace tcpsrv {

namespace {

// Seconds times 1e9 plus the nanoseconds fits a qint64 for about 292 years either side of the
// epoch.
qint64 nanoseconds(const struct timespec& t) {
    return static_cast<qint64>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

FileStamp FileStamp::of(const QString& path) {
    FileStamp stamp;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modifiedNs = nanoseconds(st.st_mtim);
    stamp.changedNs = nanoseconds(st.st_ctim);
    return stamp;
}

bool FileStamp::isRecent(qint64 windowNs) const {
    if (!exists) return false;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The later of the two times counts. With the 2 s window, a file changed 1.5 s ago is recent.
    // A time stamped ahead of this clock gives a negative difference, so it is recent too.
    const qint64 latest = std::max(modifiedNs, changedNs);
    return nanoseconds(now) - latest < windowNs;
}

} // namespace tcpsrv
