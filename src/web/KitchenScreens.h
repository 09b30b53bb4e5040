#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

class QHttpServerResponse;
class QWebSocket;

namespace tcpsrv {

class ScreenPresence;
class WebData;

// The kitchen screens of the web server, on its thread: the station's page
// (/kitchen/STATION?key=...) and its socket, which carries the station's
// oldest open cards (as many as a screen holds, with how many more wait) to
// each of its screens whenever the cards change, the
// server's clock every second (the screens count the cards' ages by it)
// and the screens' bumps and recalls back. A screen's key is checked on the
// page and on the socket, and again every few seconds (a screen removed is
// cut off); keys never reach a page or a log.
class KitchenScreens : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString iniFile;
        QString folder;
        double warnMinutes = 5;  // INI [PARAM] KDSWarnMinutes
        double lateMinutes = 10; // INI [PARAM] KDSLateMinutes
    };
    static Settings settingsFromIni(const QString& iniFile, const QString& folder);

    // The cards a screen gets at most: the oldest open ones. Those behind
    // them are only counted, and stay queued (off every screen, so the
    // backup printer takes them when the screens go) until a bump makes room.
    static constexpr int kCardsPerScreen = 24;

    KitchenScreens(Settings settings, WebData& data, std::shared_ptr<ScreenPresence> presence,
                   QObject* parent = nullptr);
    ~KitchenScreens() override;

    // The station's page; a wrong key or station gets a refusal.
    QHttpServerResponse page(const QString& station, const QString& key);
    // A socket on /kitchen/STATION/live?key=...: kept when the key opens the
    // station (the caller checked its origin), closed otherwise.
    void accept(QWebSocket* socket);

private:
    struct Screen {
        QWebSocket* socket;
        QString station;
        QString key;
        QString lastSent;
    };

    bool keyOpens(const QString& station, const QString& key) const;
    QStringList portsOf(const QString& station) const;
    // Many reasons to look again (a ticket per order, each bump) make one look.
    void refreshSoon(const QString& station);
    void refreshDirty();
    void refresh(const QString& station);
    void tick();
    void received(QWebSocket* socket, const QString& message);
    void drop(QWebSocket* socket);

    const Settings settings_;
    WebData& data_;
    std::shared_ptr<ScreenPresence> presence_;
    std::vector<Screen> screens_;
    QTimer tick_;
    QTimer soon_;
    QStringList dirty_;
    int ticks_ = 0;
};

} // namespace tcpsrv
