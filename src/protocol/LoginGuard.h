#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

namespace tcpsrv {

// Wrong passwords per client address: an address that sends too many within
// a minute is locked out for a minute, so the short password of a shop
// cannot be guessed from the wire. (The per-connection count lives on the slot.)
class LoginGuard {
public:
    static constexpr int kWrongPerConnection = 3;
    static constexpr int kWrongPerAddress = 10;
    static constexpr qint64 kWindowSeconds = 60; // the counting window, and the length of a lock-out

    bool locked(const QString& address, const QDateTime& now);
    // Counts one wrong password; true when this one locks the address.
    bool recordWrong(const QString& address, const QDateTime& now);

private:
    struct Record {
        QList<QDateTime> wrong; // within the window, oldest first
        QDateTime lockedUntil;
    };
    void forgetOld(const QDateTime& now);

    QHash<QString, Record> addresses_;
};

} // namespace tcpsrv
