#pragma once

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

namespace tcpsrv {

// A raw port may lead to a kitchen screen instead of a printer: INI
// [PORTS] LPT2=screen://grill. Its tickets are composed and queued as for a
// printer, then shown on the station's screens (the web server's kitchen
// pages) instead of printed.

// A station's name: letters, digits and "-", 1 to 40 of them.
bool isStationName(const QString& name);
// The station a port target names ("screen://grill" gives "grill"); empty
// when the target is no screen or its name is not a station name.
QString screenStationOfTarget(const QString& target);
// The ports of a home that lead to screens: port (upper-cased) to station.
QMap<QString, QString> screenPortsOf(const QString& iniFile);

// Which stations have a screen connected, and since when none has been:
// the web server notes screens coming and going, the spooler asks whether
// a station's tickets should go to its backup printer instead. The spooler
// also tells it which stations have tickets waiting to be shown, and the
// web server hears that as a queued signal. Any thread.
class ScreenPresence : public QObject {
    Q_OBJECT
public:
    explicit ScreenPresence(QObject* parent = nullptr);

    void screenConnected(const QString& station);
    void screenDisconnected(const QString& station);
    int screensOf(const QString& station) const;
    // Seconds since a screen of the station was last connected (counted
    // from the start of this object when none ever was); 0 while one is.
    double secondsWithoutScreen(const QString& station, const QDateTime& now) const;

    // The station has tickets in the queue not shown yet.
    void announceWaiting(const QString& station) { emit ticketsWaiting(station); }

signals:
    void ticketsWaiting(const QString& station);

private:
    struct Station {
        int screens = 0;
        QDateTime lastSeen; // the last screen left then
    };
    mutable QMutex mutex_;
    QHash<QString, Station> stations_; // by the station's name in lower case
    const QDateTime started_;
};

} // namespace tcpsrv
