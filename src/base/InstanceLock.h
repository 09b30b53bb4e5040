#pragma once

#include <QString>

namespace tcpsrv {

// One server per folder and program name: an exclusive, non-blocking flock
// on {folder}/{prog}.lock held for the life of the process.
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another process holds the lock (or the file cannot be made).
    bool acquire(const QString& folder, const QString& prog);

private:
    int fd_ = -1;
};

} // namespace tcpsrv
