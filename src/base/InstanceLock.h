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

    // False when another process holds the lock (heldByAnother(), with its
    // process id when it wrote one) or the file cannot be made (failure()
    // says why).
    bool acquire(const QString& folder, const QString& prog);
    bool heldByAnother() const { return heldByAnother_; }
    qint64 holderPid() const { return holderPid_; }
    const QString& failure() const { return failure_; }
    // Writes this process's id into the held lock file, for a second
    // instance to name.
    void recordHolder();

private:
    int fd_ = -1;
    bool heldByAnother_ = false;
    qint64 holderPid_ = 0;
    QString failure_;
};

} // namespace tcpsrv
