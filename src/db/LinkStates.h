#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>

namespace tcpsrv {

// What the service's own database links last found, by their role ("main",
// "spooler", ...): fed by the links as they are lost and back, read by
// whoever shows the operator the service's health without a statement of
// its own. Any thread; reading never waits on a database.
class LinkStates {
public:
    struct Link {
        QString role;
        bool up = true;
        QDateTime since; // when it was last opened, lost or back
        QString error;   // why it was lost; empty while up
    };

    // The link of this role is open (again).
    void up(const QString& role);
    // The link of this role is lost, or could not be opened.
    void lost(const QString& role, const QString& why);

    // Every link noted so far, in the order they were first noted.
    QList<Link> links() const;
    // True while no link noted is lost.
    bool allUp() const;

private:
    Link& linkOf(const QString& role);

    mutable QMutex mutex_;
    QList<Link> links_;
};

} // namespace tcpsrv
