#include "printing/spool/ScreenStations.h"

#include "base/Ini.h"

#include <QRegularExpression>

namespace tcpsrv {

namespace {
const QString kScheme = QStringLiteral("screen://");
} // namespace

bool isStationName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]{1,40}$"));
    return pattern.match(name).hasMatch();
}

QString screenStationOfTarget(const QString& target) {
    const QString t = target.trimmed();
    if (!t.startsWith(kScheme, Qt::CaseInsensitive)) return {};
    QString station = t.mid(kScheme.size());
    if (station.endsWith(u'/')) station.chop(1);
    return isStationName(station) ? station.toLower() : QString();
}

QMap<QString, QString> screenPortsOf(const QString& iniFile) {
    QMap<QString, QString> ports;
    static const QRegularExpression portName(QStringLiteral("^(LPT|COM)[1-9]$"),
                                             QRegularExpression::CaseInsensitiveOption);
    for (const QString& key : ReadIniKeys(iniFile, QStringLiteral("PORTS"))) {
        if (!portName.match(key).hasMatch()) continue;
        const QString station = screenStationOfTarget(ReadIni(iniFile, QStringLiteral("PORTS"), key));
        // Keys are upper-cased, so two keys that differ only in letter case leave one entry, the
        // one inserted last.
        if (!station.isEmpty()) ports.insert(key.toUpper(), station);
    }
    return ports;
}

ScreenPresence::ScreenPresence(QObject* parent) : QObject(parent), started_(QDateTime::currentDateTime()) {}

void ScreenPresence::screenConnected(const QString& station) {
    QMutexLocker lock(&mutex_);
    ++stations_[station.toLower()].screens;
}

void ScreenPresence::screenDisconnected(const QString& station) {
    QMutexLocker lock(&mutex_);
    // operator[] creates an entry for an unknown station. A disconnect that has no matching
    // connect never takes the count below zero, but it still stamps lastSeen.
    Station& s = stations_[station.toLower()];
    if (s.screens > 0) --s.screens;
    if (s.screens == 0) s.lastSeen = QDateTime::currentDateTime();
}

int ScreenPresence::screensOf(const QString& station) const {
    QMutexLocker lock(&mutex_);
    return stations_.value(station.toLower()).screens;
}

double ScreenPresence::secondsWithoutScreen(const QString& station, const QDateTime& now) const {
    QMutexLocker lock(&mutex_);
    // An unknown station gives a default Station: zero screens and no lastSeen, so it counts from
    // started_. Constructed at 10:00 and asked at 10:02, it gives 120.0. A now earlier than the
    // stamp gives 0.
    const Station s = stations_.value(station.toLower());
    if (s.screens > 0) return 0;
    const QDateTime since = s.lastSeen.isValid() ? s.lastSeen : started_;
    return std::max<qint64>(0, since.msecsTo(now)) / 1000.0;
}

} // namespace tcpsrv
