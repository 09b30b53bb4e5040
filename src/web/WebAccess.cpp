/*
 * Provides the web console's Argon2id password hash and its check, the command that stores that
 * hash in the INI, random hex tokens and WebAccess's session table. libsodium is initialised once,
 * on the first call that needs it, and every function here returns empty or false if that fails.
 * Each session maps a random token to its own CSRF token and an expiry. startSession purges
 * expired sessions, and session() removes an expired one when it is looked up.
 */
#include "web/WebAccess.h"

#include "base/Ini.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tcpsrv {

namespace {

bool sodiumReady() {
    // A function-local static, so initialisation runs once even when several threads call this at
    // the same time.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A line from standard input; on a terminal without echo.
QString readSecretLine(QTextStream& out) {
    termios saved{};
    // Echo is turned off only when standard input is a terminal whose settings could be read.
    // Piped input is read as it comes, so a script can supply the password.
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH discards anything typed before the prompt appears.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        out << "new web console password: " << Qt::flush;
    }
    std::string line;
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
        line.push_back(static_cast<char>(c));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        out << '\n';
    }
    // A trailing carriage return from CRLF input is dropped so it does not become part of the
    // password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return QString::fromStdString(line);
}

} // namespace

QString hashWebPassword(const QString& password) {
    if (!sodiumReady()) return {};
    const QByteArray bytes = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return QString::fromLatin1(hash);
}

bool checkWebPassword(const QString& hash, const QString& password) {
    if (hash.isEmpty() || !sodiumReady()) return false;
    const QByteArray h = hash.toLatin1();
    const QByteArray bytes = password.toUtf8();
    // The salt and limits are read from the hash string itself. A malformed hash gives false.
    return crypto_pwhash_str_verify(h.constData(), bytes.constData(),
                                    static_cast<unsigned long long>(bytes.size())) == 0;
}

int runWebPasswordCommand(const QString& iniFile, QTextStream& out, QTextStream& err) {
    const QString password = readSecretLine(out);
    if (password.isEmpty()) {
        err << "web-password: no password given on standard input; nothing changed\n";
        return 2;
    }
    const QString hash = hashWebPassword(password);
    if (hash.isEmpty()) {
        err << "web-password: the password could not be hashed (out of memory?)\n";
        return 1;
    }
    if (!WriteIni(iniFile, QStringLiteral("PARAM"), QStringLiteral("WebPasswordHash"), hash)) {
        err << "web-password: cannot write " << iniFile << '\n';
        return 1;
    }
    out << "web console password set in " << iniFile << " (a running server takes it at the next login)\n";
    return 0;
}

QByteArray randomToken(int bytes) {
    if (!sodiumReady()) return {};
    // Uninitialized memory is fine because randombytes_buf fills every byte. Hex doubles the
    // length: 32 bytes give 64 characters.
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), static_cast<size_t>(raw.size()));
    return raw.toHex();
}

QByteArray WebAccess::startSession(const QDateTime& now) {
    // Expired sessions go as new ones come.
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = it->expires <= now ? sessions_.erase(it) : std::next(it);
    const QByteArray token = randomToken();
    sessions_.insert(token, Session{randomToken(), now.addSecs(kSessionSeconds)});
    return token;
}

const WebAccess::Session* WebAccess::session(const QByteArray& token, const QDateTime& now) {
    const auto it = sessions_.constFind(token);
    // An empty token is refused even when it is in the table, which can happen when randomToken
    // returned empty.
    if (it == sessions_.cend() || token.isEmpty()) return nullptr;
    if (it->expires <= now) {
        sessions_.remove(token);
        return nullptr;
    }
    return &*it;
}

} // namespace tcpsrv
