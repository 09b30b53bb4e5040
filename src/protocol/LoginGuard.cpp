/*
 * Keeps each address's recent wrong-password times and lock end. recordWrong prunes, counts and
 * sets locks, locked checks them, and forgetOld trims a large table.
 */
#include "protocol/LoginGuard.h"

namespace tcpsrv {

namespace {
// Past the window, or from a clock that went back.
bool outside(const QDateTime& when, const QDateTime& now) {
    return when > now || when.secsTo(now) >= LoginGuard::kWindowSeconds;
}
} // namespace

bool LoginGuard::locked(const QString& address, const QDateTime& now) {
    const auto it = addresses_.constFind(address);
    // A lock ending more than two windows ahead, as after the clock went back, no longer holds.
    return it != addresses_.constEnd() && it->lockedUntil.isValid() && now < it->lockedUntil &&
           it->lockedUntil.secsTo(now) > -2 * kWindowSeconds;
}

bool LoginGuard::recordWrong(const QString& address, const QDateTime& now) {
    if (addresses_.size() > 4096) forgetOld(now);
    Record& r = addresses_[address];
    while (!r.wrong.isEmpty() && outside(r.wrong.first(), now))
        r.wrong.removeFirst();
    r.wrong.append(now);
    // The tenth wrong password within the window locks the address; while it is already locked, no
    // new lock is set.
    if (r.wrong.size() < kWrongPerAddress || locked(address, now)) return false;
    r.wrong.clear();
    r.lockedUntil = now.addSecs(kWindowSeconds);
    return true;
}

void LoginGuard::forgetOld(const QDateTime& now) {
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        // An entry goes only when its lock is over and its latest wrong password has left the
        // window.
        const bool lockOver = !it->lockedUntil.isValid() || now >= it->lockedUntil;
        const bool countOver = it->wrong.isEmpty() || outside(it->wrong.last(), now);
        if (lockOver && countOver)
            it = addresses_.erase(it);
        else
            ++it;
    }
}

} // namespace tcpsrv
