/*
 * Serves kitchen display screens over HTTP and WebSocket, each screen bound to a station and to a
 * key that must open it in the screen-keys file. accept registers a socket; refresh then pushes
 * the station's cards as compact JSON to those of its screens whose last copy differs. refreshSoon
 * gathers stations, and a zero-delay single-shot timer refreshes them after the current event-loop
 * pass. A one-second tick sends the clock, checks keys every fifth time and marks each connected
 * station for refresh. Bump and recall messages from a screen go to WebData and mark its station.
 */
#include "web/KitchenScreens.h"

#include "base/Clock.h"
#include "base/Ini.h"
#include "logs/ActivityTrace.h"
#include "printing/spool/ScreenStations.h"
#include "text/NumericText.h"
#include "web/ScreenKeys.h"
#include "web/WebData.h"
#include "web/WebPages.h"

#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QWebSocket>

#include <utility>

namespace tcpsrv {

namespace {

constexpr int kTickMs = 1000;
constexpr int kKeyCheckTicks = 5; // keys are looked at again every 5 s

// Empty, non-numeric or non-positive text gives the fallback: "0" or "abc" give the default, while
// "7.5" gives 7.5.
double minutes(const QString& iniFile, const QString& key, double fallback) {
    const QString text = ReadIni(iniFile, QStringLiteral("PARAM"), key).trimmed();
    if (text.isEmpty()) return fallback;
    const double value = numericValue(text);
    return value > 0 ? value : fallback;
}

QString compact(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

KitchenScreens::Settings KitchenScreens::settingsFromIni(const QString& iniFile, const QString& folder) {
    Settings s;
    s.iniFile = iniFile;
    s.folder = folder;
    s.warnMinutes = minutes(iniFile, QStringLiteral("KDSWarnMinutes"), 5);
    s.lateMinutes = minutes(iniFile, QStringLiteral("KDSLateMinutes"), 10);
    return s;
}

KitchenScreens::KitchenScreens(Settings settings, WebData& data, std::shared_ptr<ScreenPresence> presence,
                               QObject* parent)
    : QObject(parent), settings_(std::move(settings)), data_(data), presence_(std::move(presence)),
      tick_(this), soon_(this) {
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, &KitchenScreens::tick);
    soon_.setSingleShot(true);
    // Many refreshSoon calls in one event-loop pass end in a single refreshDirty.
    soon_.setInterval(0);
    connect(&soon_, &QTimer::timeout, this, &KitchenScreens::refreshDirty);
    // Queued, so ticketsWaiting is handled from this object's event loop rather than inside the
    // emitter's call.
    if (presence_)
        connect(presence_.get(), &ScreenPresence::ticketsWaiting, this, &KitchenScreens::refreshSoon,
                Qt::QueuedConnection);
}

KitchenScreens::~KitchenScreens() {
    // Handlers are detached before the abort, so its disconnected signal cannot reach drop while
    // the object is being destroyed.
    for (Screen& s : screens_) {
        if (presence_) presence_->screenDisconnected(s.station);
        s.socket->disconnect(this);
        s.socket->abort();
    }
}

// The keys file is read on every check, so a changed key applies to the next page or connection.
bool KitchenScreens::keyOpens(const QString& station, const QString& key) const {
    return isStationName(station) &&
           screenKeyOpens(readScreenEntries(screenKeysFile(settings_.folder)), station, key);
}

QStringList KitchenScreens::portsOf(const QString& station) const {
    // Returns the keys of the INI's map whose value is the lowercased station; station names are
    // lowercased throughout.
    return screenPortsOf(settings_.iniFile).keys(station.toLower());
}

QHttpServerResponse KitchenScreens::page(const QString& station, const QString& key) {
    if (!keyOpens(station, key))
        return QHttpServerResponse(QByteArrayLiteral("text/html; charset=utf-8"),
                                   WebPages::kitchenRefused().toUtf8(),
                                   QHttpServerResponder::StatusCode::Forbidden);
    return QHttpServerResponse(QByteArrayLiteral("text/html; charset=utf-8"),
                               WebPages::kitchen(station.toLower()).toUtf8());
}

void KitchenScreens::accept(QWebSocket* socket) {
    const QString path = socket->request().url().path();
    // The station is the second path segment, lowercased: /k/Grill?key=... gives grill.
    const QString station = path.section(u'/', 2, 2).toLower();
    const QString key = QUrlQuery(socket->request().url()).queryItemValue(QStringLiteral("key"));
    if (!keyOpens(station, key)) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("not allowed"));
        return;
    }
    // Each message in one frame: Qt's own WebSocket client (a bump bar
    // program, the bench) refuses a text message whose character is split
    // between two frames.
    socket->setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
    // lastSent starts empty, so the refresh below always reaches the new screen.
    screens_.push_back(Screen{socket, station, key, {}});
    if (presence_) presence_->screenConnected(station);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& message) { received(socket, message); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { drop(socket); });
    WriteFGLog(QStringLiteral("WEB"), QStringLiteral("kitchen screen of %1 connected from %2")
                                          .arg(station, socket->peerAddress().toString()));
    if (!tick_.isActive()) tick_.start();
    refresh(station);
}

void KitchenScreens::drop(QWebSocket* socket) {
    const auto it = std::find_if(screens_.begin(), screens_.end(),
                                 [socket](const Screen& s) { return s.socket == socket; });
    // A socket already dropped by a key check and then closed is ignored here, so presence hears
    // of its departure only once.
    if (it == screens_.end()) return;
    const QString station = it->station;
    screens_.erase(it);
    if (presence_) presence_->screenDisconnected(station);
    WriteFGLog(QStringLiteral("WEB"), QStringLiteral("kitchen screen of %1 disconnected").arg(station));
    if (screens_.empty()) tick_.stop();
}

void KitchenScreens::refreshSoon(const QString& station) {
    if (!dirty_.contains(station)) dirty_ << station;
    if (!soon_.isActive()) soon_.start();
}

void KitchenScreens::refreshDirty() {
    // The list is swapped out first, so stations marked while refreshing start a fresh list.
    const QStringList stations = std::exchange(dirty_, {});
    for (const QString& station : stations)
        refresh(station);
}

// The station's oldest open cards, and how many more wait, to each of its
// screens whose copy differs.
void KitchenScreens::refresh(const QString& station) {
    // A station with no screen open costs no database read.
    if (std::none_of(screens_.cbegin(), screens_.cend(),
                     [&](const Screen& s) { return s.station == station; }))
        return;
    QList<ScreenCardRow> rows;
    QString why;
    const QStringList ports = portsOf(station);
    QJsonObject message{{QStringLiteral("station"), station},
                        {QStringLiteral("warn"), settings_.warnMinutes},
                        {QStringLiteral("late"), settings_.lateMinutes}};
    int waiting = 0;
    // A failed read sends an error instead of cards and more, and sends it once until the message
    // changes.
    if (!data_.showScreenCards(ports, kCardsPerScreen, &rows, &waiting, &why)) {
        message.insert(QStringLiteral("error"), QStringLiteral("the cards cannot be read now"));
    } else {
        QJsonArray cards;
        for (const ScreenCardRow& row : rows) {
            QJsonArray struck;
            // struck holds comma-separated numbers; empty items are skipped and a non-number
            // becomes 0.
            for (const QString& line : row.struck.split(u',', Qt::SkipEmptyParts))
                struck.append(line.toInt());
            cards.append(
                QJsonObject{{QStringLiteral("id"), row.jobId},
                            {QStringLiteral("created"), row.created.toMSecsSinceEpoch()},
                            {QStringLiteral("struck"), struck},
                            {QStringLiteral("card"), QJsonDocument::fromJson(row.card.toUtf8()).object()}});
        }
        message.insert(QStringLiteral("cards"), cards);
        message.insert(QStringLiteral("more"), waiting);
    }
    // The compared text leaves out now, which differs on each call; with it, every refresh would
    // resend to every screen.
    const QString text = compact(message);
    const qint64 now = currentDateTime().toMSecsSinceEpoch();
    for (Screen& s : screens_) {
        if (s.station != station || s.lastSent == text) continue;
        s.lastSent = text;
        QJsonObject withTime = message;
        withTime.insert(QStringLiteral("now"), now);
        s.socket->sendTextMessage(compact(withTime));
    }
}

// The clock to every screen; now and then each screen's key again, and
// the cards (changed by an operator command, say).
void KitchenScreens::tick() {
    ++ticks_;
    const QString now = compact(QJsonObject{{QStringLiteral("now"), currentDateTime().toMSecsSinceEpoch()}});
    QStringList stations;
    // Every fifth tick, about five seconds, sockets are collected first and dropped afterwards,
    // because drop erases from screens_ and would break a loop over it.
    if (ticks_ % kKeyCheckTicks == 0) {
        const QList<ScreenEntry> entries = readScreenEntries(screenKeysFile(settings_.folder));
        std::vector<QWebSocket*> removed;
        for (const Screen& s : screens_)
            if (!screenKeyOpens(entries, s.station, s.key)) removed.push_back(s.socket);
        for (QWebSocket* socket : removed) {
            drop(socket);
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("screen removed"));
        }
    }
    for (const Screen& s : screens_) {
        s.socket->sendTextMessage(now);
        if (!stations.contains(s.station)) stations << s.station;
    }
    // Each connected station is marked every second, so cards changed elsewhere reach its screens
    // within about a second; lastSent keeps unchanged cards from being resent.
    for (const QString& station : stations)
        refreshSoon(station);
}

void KitchenScreens::received(QWebSocket* socket, const QString& message) {
    const auto it = std::find_if(screens_.cbegin(), screens_.cend(),
                                 [socket](const Screen& s) { return s.socket == socket; });
    if (it == screens_.cend()) return;
    const QString station = it->station;
    // Text that is not a JSON object, or that has neither bump nor recall, changes nothing and
    // refreshes nothing.
    const QJsonObject o = QJsonDocument::fromJson(message.toUtf8()).object();
    QString why;
    if (o.contains(QStringLiteral("bump"))) {
        const qint64 id = o.value(QStringLiteral("bump")).toInteger();
        if (data_.bumpScreenCard(portsOf(station), id, &why))
            WriteFGLog(QStringLiteral("WEB"),
                       QStringLiteral("kitchen %1: job %2 bumped").arg(station).arg(id));
    } else if (o.contains(QStringLiteral("recall"))) {
        qint64 id = 0;
        if (data_.recallScreenCard(portsOf(station), &id, &why) && id > 0)
            WriteFGLog(QStringLiteral("WEB"),
                       QStringLiteral("kitchen %1: job %2 recalled").arg(station).arg(id));
    } else {
        return;
    }
    // The station is refreshed whether or not the bump or recall succeeded.
    refreshSoon(station);
}

} // namespace tcpsrv
