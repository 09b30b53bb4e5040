/*
 * Keeps the kitchen screens' key file and runs the "screens" command over it. Each key comes from
 * randomToken and appears only in the address that add prints; the file stores its BLAKE2b hex
 * hash, which screenKeyOpens compares against. add numbers a new screen one above the station's
 * highest number, and remove deletes one numbered screen or all of a station's. Each change
 * rewrites the whole file through QSaveFile. addressOf builds the printed address from the web
 * settings and makes a self-signed certificate when none is configured.
 */
#include "web/ScreenKeys.h"

#include "base/Ini.h"
#include "printing/spool/ScreenStations.h"
#include "web/SelfSignedCertificate.h"
#include "web/WebAccess.h"
#include "web/WebServer.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSysInfo>

#include <sodium.h>

namespace tcpsrv {

QString screenKeysFile(const QString& folder) {
    return folder + QStringLiteral("/screens.keys");
}

QList<ScreenEntry> readScreenEntries(const QString& file) {
    QList<ScreenEntry> entries;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return entries;
    // Lines with fewer than three fields or a bad station name are skipped silently, and a field
    // that is not a number becomes 0. The station is lowercased, so the file's spelling does not
    // matter. parts.value(3) gives an empty date when the fourth field is missing.
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(u'\t');
        if (parts.size() < 3 || !isStationName(parts[0])) continue;
        entries.append(
            ScreenEntry{parts[0].toLower(), parts[1].toInt(), parts[2].toLatin1(), parts.value(3)});
    }
    return entries;
}

bool writeScreenEntries(const QString& file, const QList<ScreenEntry>& entries) {
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // The temporary file is made owner-only before anything is written. commit() then renames it
    // over the old file, so a failed write leaves the previous list in place.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const ScreenEntry& e : entries)
        f.write((e.station + u'\t' + QString::number(e.number) + u'\t' + QString::fromLatin1(e.keyHash) +
                 u'\t' + e.added + u'\n')
                    .toUtf8());
    return f.commit();
}

QByteArray screenKeyHash(const QString& key) {
    const QByteArray bytes = key.toUtf8();
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()), nullptr, 0);
    // An unkeyed 32-byte digest, returned as 64 hex characters, the same form the file stores.
    return QByteArray(reinterpret_cast<const char*>(hash), sizeof hash).toHex();
}

bool screenKeyOpens(const QList<ScreenEntry>& entries, const QString& station, const QString& key) {
    // screenKeyHash needs libsodium to be initialised, so that happens here first. An empty key
    // opens nothing, whatever the file holds.
    if (key.isEmpty() || sodium_init() < 0) return false;
    const QByteArray hash = screenKeyHash(key);
    bool opens = false;
    // Every entry of the station is compared, with no early exit, and sodium_memcmp takes the same
    // time whatever the bytes are. The check therefore takes as long whichever entry matches.
    // Hashes of another length are skipped.
    for (const ScreenEntry& e : entries) {
        if (e.station.compare(station, Qt::CaseInsensitive) != 0 || e.keyHash.size() != hash.size()) continue;
        opens =
            (sodium_memcmp(e.keyHash.constData(), hash.constData(), static_cast<size_t>(hash.size())) == 0) ||
            opens;
    }
    return opens;
}

namespace {

// Exit code 2 means the command was used wrongly; 1 means a key could not be made or the file
// could not be written.
int usage(QTextStream& err) {
    err << "usage: tcpsrv [--home DIR] screens add STATION | list | remove STATION [NUMBER]\n"
           "       (a station's name: letters, digits and -)\n";
    return 2;
}

// The address a screen opens, with what the operator should know about it.
QString addressOf(const QString& folder, const QString& iniFile, const QString& station, const QString& key,
                  QTextStream& out) {
    const WebSettings web = WebSettings::fromIni(iniFile, folder, QString());
    if (web.port == 0)
        out << "warning: the web server is off (INI [PARAM] WebPort is 0): no screen can connect until it is "
               "set\n";
    const bool givenCertificate = !web.certFile.isEmpty() && !web.keyFile.isEmpty();
    // HTTPS whenever other machines can reach the server, or when a certificate and key are
    // configured; plain HTTP only for a loopback-only server without them.
    const bool secure = !web.loopbackOnly() || givenCertificate;
    if (web.loopbackOnly())
        out << "warning: the web server listens on " << web.bindAddress
            << " only: a tablet cannot reach it (set INI [PARAM] WebBindAddress)\n";
    QString host = web.bindAddress;
    const QHostAddress bound(web.bindAddress);
    if (bound == QHostAddress::AnyIPv4 || bound == QHostAddress::AnyIPv6 || bound == QHostAddress::Any)
        host = QSysInfo::machineHostName();
    if (bound.protocol() == QAbstractSocket::IPv6Protocol && !(bound == QHostAddress::AnyIPv6))
        host = u'[' + host + u']';
    const QString address = (secure ? QStringLiteral("https://") : QStringLiteral("http://")) + host + u':' +
                            QString::number(web.port) + QStringLiteral("/kitchen/") + station +
                            QStringLiteral("?key=") + key;
    if (secure) {
        QString certFile = web.certFile;
        // Without a configured certificate, the home folder's own one is used. It is made now only
        // if missing, so its fingerprint can be printed with the address and an existing file is
        // never overwritten.
        if (!givenCertificate) {
            certFile = folder + QStringLiteral("/web-cert.pem");
            const QString keyFile = folder + QStringLiteral("/web-key.pem");
            QString why;
            if (!QFileInfo::exists(certFile) &&
                !makeSelfSignedCertificate(certFile, keyFile, QSysInfo::machineHostName(), web.bindAddress,
                                           &why))
                out << "warning: no certificate yet: " << why << '\n';
        }
        QFile f(certFile);
        if (f.open(QIODevice::ReadOnly)) {
            const QSslCertificate cert(&f, QSsl::Pem);
            if (!cert.isNull())
                out << "certificate SHA-256 fingerprint (check it once on the tablet): "
                    << cert.digest(QCryptographicHash::Sha256).toHex(':').toUpper() << '\n';
        }
    }
    return address;
}

} // namespace

int runScreensCommand(const QString& folder, const QString& iniFile, const QStringList& arguments,
                      QTextStream& out, QTextStream& err) {
    const QString file = screenKeysFile(folder);
    QList<ScreenEntry> entries = readScreenEntries(file);
    const QString verb = arguments.value(0);
    // Maps ports to stations, so keys(station) gives the ports that lead to a station.
    const QMap<QString, QString> ports = screenPortsOf(iniFile);
    if (verb == QLatin1String("list") && arguments.size() == 1) {
        if (entries.isEmpty()) out << "no kitchen screens\n";
        for (const ScreenEntry& e : entries)
            out << e.station << " #" << e.number << "  added " << e.added << "  ports "
                << QStringList(ports.keys(e.station)).join(u',') << '\n';
        return 0;
    }
    if (verb == QLatin1String("add") && arguments.size() == 2) {
        const QString station = arguments[1].toLower();
        if (!isStationName(station)) return usage(err);
        // 32 random bytes as 64 hex characters. It is empty when libsodium cannot start.
        const QString key = QString::fromLatin1(randomToken(32));
        if (key.isEmpty()) {
            err << "screens: no random key could be made\n";
            return 1;
        }
        int number = 0;
        // The new number is one above the highest still listed: with #1 and #3 left, the next is
        // #4. Removing the highest screen lets its number come back.
        for (const ScreenEntry& e : entries)
            if (e.station == station) number = std::max(number, e.number);
        entries.append(
            ScreenEntry{station, number + 1, screenKeyHash(key),
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))});
        if (!writeScreenEntries(file, entries)) {
            err << "screens: cannot write " << file << '\n';
            return 1;
        }
        if (ports.keys(station).isEmpty())
            out << "warning: no port leads to this station yet: add, for example, [PORTS] LPT2=screen://"
                << station << " to " << iniFile << '\n';
        const QString address = addressOf(folder, iniFile, station, key, out);
        out << "screen " << station << " #" << number + 1 << ": open on the tablet\n" << address << '\n';
        return 0;
    }
    if (verb == QLatin1String("remove") && (arguments.size() == 2 || arguments.size() == 3)) {
        const QString station = arguments[1].toLower();
        bool numbered = arguments.size() == 3;
        // toInt clears numbered when the third argument is not a number. That case is refused
        // below rather than removing every screen of the station.
        const int number = numbered ? arguments[2].toInt(&numbered) : 0;
        if (arguments.size() == 3 && !numbered) return usage(err);
        const qsizetype before = entries.size();
        // With no number, all of the station's screens go; "remove grill 2" removes only grill #2.
        entries.removeIf(
            [&](const ScreenEntry& e) { return e.station == station && (!numbered || e.number == number); });
        if (entries.size() == before) {
            err << "screens: no such screen\n";
            return 1;
        }
        if (!writeScreenEntries(file, entries)) {
            err << "screens: cannot write " << file << '\n';
            return 1;
        }
        out << "removed " << before - entries.size() << " screen(s) of " << station
            << " (a screen open now is closed at its next look)\n";
        return 0;
    }
    return usage(err);
}

} // namespace tcpsrv
