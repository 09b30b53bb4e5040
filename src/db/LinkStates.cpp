/*
 * Keeps a per-role record of database link health under one mutex: up and lost update a role's
 * entry, which is created the first time the role is named, and links and allUp read a copy or a
 * summary.
 */
#include "db/LinkStates.h"

#include "base/Clock.h"

#include <algorithm>

namespace tcpsrv {

LinkStates::Link& LinkStates::linkOf(const QString& role) {
    for (Link& l : links_)
        if (l.role == role) return l;
    // A role met for the first time starts as up with an invalid time, so whichever of up or lost
    // comes first still stamps it.
    links_.append(Link{role, true, QDateTime(), QString()});
    return links_.last();
}

void LinkStates::up(const QString& role) {
    QMutexLocker lock(&mutex_);
    Link& l = linkOf(role);
    // Only a role already up with a time is left alone, so repeated up calls keep the time it came
    // back.
    if (l.up && l.since.isValid()) return;
    l.up = true;
    l.since = currentDateTime();
    l.error.clear();
}

void LinkStates::lost(const QString& role, const QString& why) {
    QMutexLocker lock(&mutex_);
    Link& l = linkOf(role);
    // The first failure says why; the time is when it was lost.
    if (!l.up && l.since.isValid()) return;
    l.up = false;
    l.since = currentDateTime();
    l.error = why;
}

QList<LinkStates::Link> LinkStates::links() const {
    QMutexLocker lock(&mutex_);
    return links_;
}

bool LinkStates::allUp() const {
    QMutexLocker lock(&mutex_);
    return std::all_of(links_.cbegin(), links_.cend(), [](const Link& l) { return l.up; });
}

} // namespace tcpsrv
