#pragma once

#include "protocol/LoginGuard.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTextStream>

namespace tcpsrv {

// The administrator's password as INI [PARAM] "WebPasswordHash" keeps it:
// an Argon2id hash (libsodium's string form, salt and limits inside). A check
// takes 64 MiB and a noticeable moment: never on the web server's thread.
QString hashWebPassword(const QString& password);
bool checkWebPassword(const QString& hash, const QString& password);

// "tcpsrv --home DIR web-password": the new password from standard input
// (without echo on a terminal), its hash written to the home's INI.
int runWebPasswordCommand(const QString& iniFile, QTextStream& out, QTextStream& err);

// Tokens and keys: random bytes, as hex.
QByteArray randomToken(int bytes = 32);

// Who may use the web console: sessions started by the right password (each
// with its CSRF token, for 12 hours), and the lock-out of an address that
// guesses, by the same rule as the terminals' login (10 wrong within a
// minute lock the address out for a minute). Used on one thread.
class WebAccess {
public:
    static constexpr qint64 kSessionSeconds = 12 * 3600;

    struct Session {
        QByteArray csrf;
        QDateTime expires;
    };

    bool lockedOut(const QString& address, const QDateTime& now) { return guard_.locked(address, now); }
    // True when this wrong password locked the address.
    bool noteWrongPassword(const QString& address, const QDateTime& now) {
        return guard_.recordWrong(address, now);
    }

    // A new session's token (the cookie's value).
    QByteArray startSession(const QDateTime& now);
    // Null when the token starts no session (unknown or expired).
    const Session* session(const QByteArray& token, const QDateTime& now);
    void endSession(const QByteArray& token) { sessions_.remove(token); }

private:
    LoginGuard guard_;
    QHash<QByteArray, Session> sessions_;
};

} // namespace tcpsrv
