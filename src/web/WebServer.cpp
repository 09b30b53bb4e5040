/*
 * Serves the web console over Qt's HTTP server: health and metrics, static assets, password login
 * with cookie sessions, console pages, print-job actions, and WebSocket live updates for console
 * pages and kitchen screens. start() turns on HTTPS whenever the bind address reaches beyond
 * loopback or certificate files are given, then listens and starts the readings and the one-second
 * push timer. Pages, health and metrics answer from WebReadings' last reading. pushLive() renders
 * each page once per session per turn and sends it only when it changed; activity and error
 * entries feed a bounded in-memory log.
 */
#include "web/WebServer.h"

#include "base/Ini.h"
#include "base/UserSettings.h"
#include "db/LinkStates.h"
#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "logs/HomeDisk.h"
#include "orders/IntakeJournal.h"
#include "printing/spool/PrintSpooler.h"
#include "server/ServiceMonitor.h"
#include "web/SelfSignedCertificate.h"

#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QSysInfo>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtConcurrent/QtConcurrentRun>

namespace tcpsrv {

namespace {

// Order requests of the home's intake journal held for the operator (too
// old for the start of service to store them by themselves); 0 while there
// is no journal yet.
int heldIntakeRequests(const QString& folder) {
    // A journal that does not open, or a count that comes back empty, counts as 0 held.
    IntakeJournal journal(QDir(folder).filePath(QString::fromLatin1(IntakeJournal::kFileName)));
    if (!journal.open(true)) return 0;
    return journal.heldCount().value_or(0);
}

using Status = QHttpServerResponder::StatusCode;

// The cookie that carries the session token, read by sessionToken() and onWebSocket() and set by
// loginOutcome().
const QByteArray kCookieName = "tcpsrv_session";
// The Log page keeps only the newest 500 entries; older ones are dropped one at a time.
constexpr int kLogEntriesKept = 500;
constexpr int kLivePushMs = 1000;
// The only page names a console socket may ask for with ?page=.
const QStringList kPages{QStringLiteral("overview"), QStringLiteral("printers"), QStringLiteral("orders"),
                         QStringLiteral("log"), QStringLiteral("settings")};

QString formValue(const QByteArray& body, const QString& name) {
    // application/x-www-form-urlencoded: "+" is a blank.
    QByteArray text = body;
    // Done before the query is parsed so that a real "+" sent as %2B stays "+", while a bare "+"
    // decodes to a blank.
    text.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(text)).queryItemValue(name, QUrl::FullyDecoded);
}

QHttpServerResponse htmlResponse(const QString& html, Status status = Status::Ok) {
    return QHttpServerResponse(QByteArrayLiteral("text/html; charset=utf-8"), html.toUtf8(), status);
}

QHttpServerResponse redirect(const QString& to) {
    QHttpServerResponse r(Status::SeeOther);
    r.addHeader(QByteArrayLiteral("Location"), to.toUtf8());
    return r;
}

QHttpServerResponse lockedOutResponse() {
    return htmlResponse(
        WebPages::login(QStringLiteral("Too many wrong passwords from this address: wait a minute.")),
        Status::TooManyRequests);
}

// "處理程序: (label)" ... "     description" of an error entry's text.
LogEntryView errorEntryView(const QString& text) {
    // The failing routine's label is what stands between the parentheses on the label line; an
    // entry without one gets an empty kind.
    static const QRegularExpression label(QStringLiteral("處理程序: \\((.*)\\)"));
    static const QRegularExpression code(QStringLiteral("代碼: *(-?\\d+)"));
    LogEntryView e;
    e.when = QDateTime::currentDateTime();
    e.error = true;
    e.kind = label.match(text).captured(1);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // The fourth line of the entry, split on "\r\n"; value() gives an empty string when the entry
    // has fewer lines.
    QString description = lines.value(3).trimmed();
    const QString number = code.match(text).captured(1);
    // Example: description "disk busy" with code -5 gives "disk busy (-5)"; with no code line only
    // the masked description is kept.
    e.text = WebPages::maskedText(description) +
             (number.isEmpty() ? QString() : QStringLiteral(" (") + number + u')');
    return e;
}

} // namespace

WebSettings WebSettings::fromIni(const QString& iniFile, const QString& folder, const QString& prog) {
    WebSettings s;
    const QString param = QStringLiteral("PARAM");
    bool ok = false;
    const uint port = ReadIni(iniFile, param, QStringLiteral("WebPort")).trimmed().toUInt(&ok);
    // A port that does not parse or is above 65535 becomes 0.
    s.port = ok && port <= 65535 ? static_cast<quint16>(port) : 0;
    const QString bind = ReadIni(iniFile, param, QStringLiteral("WebBindAddress")).trimmed();
    // An empty setting keeps the bind address WebSettings starts with.
    if (!bind.isEmpty()) s.bindAddress = bind;
    s.certFile = ReadIni(iniFile, param, QStringLiteral("WebCertFile")).trimmed();
    s.keyFile = ReadIni(iniFile, param, QStringLiteral("WebKeyFile")).trimmed();
    s.iniFile = iniFile;
    s.folder = folder;
    s.prog = prog;
    // The alert threshold comes from the print spooler's settings, so "overdue" here uses the
    // spooler's number.
    s.alertSeconds = PrintSpooler::settingsFromIni(iniFile, {}, {}).alertSeconds;
    return s;
}

bool WebSettings::loopbackOnly() const {
    const QHostAddress a(bindAddress);
    return a.isLoopback() || bindAddress.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

WebServer::WebServer(WebSettings settings, ServiceMonitor& monitor, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), monitor_(monitor),
      data_(settings_.iniFile, settings_.folder, settings_.prog),
      readings_(settings_.iniFile, settings_.folder, settings_.prog, this),
      kitchen_(KitchenScreens::settingsFromIni(settings_.iniFile, settings_.folder), data_, monitor.screens(),
               this),
      checks_(this), liveTimer_(this) {
    checks_.setMaxThreadCount(1); // each check takes 64 MiB: one at a time
    checks_.setObjectName(QStringLiteral("web-password"));
    liveTimer_.setInterval(kLivePushMs);
    connect(&liveTimer_, &QTimer::timeout, this, &WebServer::pushLive);
}

WebServer::~WebServer() {
    // Waits for a password check still running on the pool before the server goes, then aborts
    // every console socket.
    checks_.waitForDone();
    for (Client& c : clients_)
        c.socket->abort();
}

bool WebServer::start(QString* why) {
    QHostAddress address(settings_.bindAddress);
    // QHostAddress does not resolve names, so localhost is mapped here; any other host name stays
    // null and start fails.
    if (settings_.bindAddress.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        address = QHostAddress(QHostAddress::LocalHost);
    if (address.isNull()) {
        *why = QStringLiteral("WebBindAddress is not an address: ") + settings_.bindAddress;
        return false;
    }
    http_ = std::make_unique<QHttpServer>();
    connect(http_.get(), &QAbstractHttpServer::newWebSocketConnection, this, &WebServer::onWebSocket);
    // Routes are added before listening so that no request arrives ahead of them.
    addRoutes();
    const bool givenCertificate = !settings_.certFile.isEmpty() && !settings_.keyFile.isEmpty();
    if (!settings_.loopbackOnly() || givenCertificate) {
        // Beyond this machine only HTTPS: the operator's files, or a certificate of our own.
        QString certFile = settings_.certFile;
        QString keyFile = settings_.keyFile;
        // Without both operator files, a pair kept in the home folder is used, and made only when
        // either of the two is missing.
        if (certFile.isEmpty() || keyFile.isEmpty()) {
            certFile = settings_.folder + QStringLiteral("/web-cert.pem");
            keyFile = settings_.folder + QStringLiteral("/web-key.pem");
            if (!QFileInfo::exists(certFile) || !QFileInfo::exists(keyFile)) {
                if (!makeSelfSignedCertificate(certFile, keyFile, QSysInfo::machineHostName(),
                                               settings_.bindAddress, why))
                    return false;
                WriteFGLog(QStringLiteral("WEB"),
                           QStringLiteral("self-signed certificate made: ") + certFile);
            }
        }
        QFile c(certFile);
        QFile k(keyFile);
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly)) {
            *why = QStringLiteral("cannot read ") + (c.isOpen() ? keyFile : certFile);
            return false;
        }
        const QSslCertificate cert(&c, QSsl::Pem);
        const QByteArray keyPem = k.readAll();
        QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
        // The key is tried as RSA first, then as EC.
        if (key.isNull()) key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
        if (cert.isNull() || key.isNull()) {
            *why =
                QStringLiteral("not a PEM certificate and key: ") + certFile + QStringLiteral(", ") + keyFile;
            return false;
        }
        http_->sslSetup(cert, key);
        secure_ = true;
    }
    // listen() gives the bound port, or 0 when it fails.
    port_ = http_->listen(address, settings_.port);
    if (port_ == 0) {
        *why = QStringLiteral("cannot listen on %1 port %2").arg(settings_.bindAddress).arg(settings_.port);
        return false;
    }
    // The readings thread and the push timer start only once listening works, so a failed start
    // leaves neither running.
    readings_.start();
    liveTimer_.start();
    return true;
}

// Adds the same caching and framing headers to every answer passed through it; answers written
// straight to a responder (socket refusals, not found) go out without them.
QHttpServerResponse WebServer::finish(QHttpServerResponse&& response) const {
    response.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    response.addHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    response.addHeader(QByteArrayLiteral("X-Frame-Options"), QByteArrayLiteral("DENY"));
    response.addHeader(QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer"));
    response.addHeader(QByteArrayLiteral("Content-Security-Policy"),
                       QByteArrayLiteral("default-src 'self'; connect-src 'self'; frame-ancestors 'none'"));
    return std::move(response);
}

// Scans every Cookie header and each ";"-separated part; the first part named tcpsrv_session wins,
// so "a=1; tcpsrv_session=abc" yields "abc". Empty when there is none.
QString WebServer::sessionToken(const QHttpServerRequest& request) const {
    for (const auto& [name, value] : request.headers()) {
        if (name.compare("Cookie", Qt::CaseInsensitive) != 0) continue;
        for (const QByteArray& part : value.split(';')) {
            const QByteArray p = part.trimmed();
            if (p.startsWith(kCookieName + '=')) return QString::fromLatin1(p.mid(kCookieName.size() + 1));
        }
    }
    return {};
}

const WebAccess::Session* WebServer::sessionOf(const QHttpServerRequest& request) {
    const QString token = sessionToken(request);
    // An empty token gives null without asking access_.
    return token.isEmpty() ? nullptr : access_.session(token.toLatin1(), QDateTime::currentDateTime());
}

void WebServer::addRoutes() {
    using Method = QHttpServerRequest::Method;
    http_->route(QStringLiteral("/healthz"), Method::Get, [this] { return finish(health()); });
    http_->route(QStringLiteral("/metrics"), Method::Get, [this] { return finish(metrics()); });
    http_->route(QStringLiteral("/assets/<arg>"), Method::Get, [this](const QString& name) {
        static const QStringList assets{QStringLiteral("console.css"), QStringLiteral("console.js"),
                                        QStringLiteral("kitchen.css"), QStringLiteral("kitchen.js")};
        // Any name but these four is answered 404 before a resource path is built.
        if (!assets.contains(name)) return finish(QHttpServerResponse(Status::NotFound));
        QFile f(QStringLiteral(":/web/") + name);
        if (!f.open(QIODevice::ReadOnly)) return finish(QHttpServerResponse(Status::NotFound));
        const QByteArray type = name.endsWith(QLatin1String(".css"))
                                    ? QByteArrayLiteral("text/css; charset=utf-8")
                                    : QByteArrayLiteral("text/javascript; charset=utf-8");
        return finish(QHttpServerResponse(type, f.readAll()));
    });
    http_->route(QStringLiteral("/login"), Method::Get, [this] {
        // The hash is read from the INI file on each request, so a password set later shows
        // without a restart.
        const bool hasPassword =
            !ReadIni(settings_.iniFile, QStringLiteral("PARAM"), QStringLiteral("WebPasswordHash")).isEmpty();
        return finish(htmlResponse(WebPages::login(
            hasPassword
                ? QString()
                : QStringLiteral("No password is set: run tcpsrv --home HOME web-password on the server."))));
    });
    // The password check runs on a pool thread; the answer is written when
    // it is back, on this thread, if the client is still there.
    http_->route(
        QStringLiteral("/login"), Method::Post,
        [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            const QString address = request.remoteAddress().toString();
            const QString hash =
                ReadIni(settings_.iniFile, QStringLiteral("PARAM"), QStringLiteral("WebPasswordHash"));
            if (hash.isEmpty()) {
                finish(htmlResponse(
                           WebPages::login(QStringLiteral(
                               "No password is set: run tcpsrv --home HOME web-password on the server.")),
                           Status::Forbidden))
                    .write(std::move(responder));
                return;
            }
            // Checked before the costly password check, so a locked-out address never takes a pool
            // thread.
            if (access_.lockedOut(address, QDateTime::currentDateTime())) {
                finish(lockedOutResponse()).write(std::move(responder));
                return;
            }
            const QString password = formValue(request.body(), QStringLiteral("password"));
            // The responder can only be moved, so it is held in a shared_ptr that the copyable
            // continuation can carry; the QPointer turns null if the socket is deleted meanwhile.
            auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
            QPointer<QTcpSocket> socket = held->socket();
            // Runs on checks_, which takes one check at a time; the continuation runs on this
            // object's thread.
            QtConcurrent::run(&checks_, [hash, password] {
                return checkWebPassword(hash, password);
            }).then(this, [this, held, socket, address](bool right) {
                // loginOutcome() runs even when the client has gone, so wrong passwords are still
                // counted.
                QHttpServerResponse response = loginOutcome(address, right);
                if (socket && socket->state() == QAbstractSocket::ConnectedState)
                    response.write(std::move(*held));
            });
        });
    http_->route(QStringLiteral("/logout"), Method::Post, [this](const QHttpServerRequest& request) {
        const WebAccess::Session* session = sessionOf(request);
        if (!session) return finish(redirect(QStringLiteral("/login")));
        // The form's token must equal the session's; a missing field gives an empty value and is
        // refused.
        if (formValue(request.body(), QStringLiteral("csrf")).toLatin1() != session->csrf)
            return finish(
                QHttpServerResponse("text/plain", "CSRF token missing or wrong\n", Status::Forbidden));
        access_.endSession(sessionToken(request).toLatin1());
        QHttpServerResponse r = redirect(QStringLiteral("/login"));
        // Max-Age=0 has the browser drop the cookie; Secure is added only while serving HTTPS.
        r.addHeader(QByteArrayLiteral("Set-Cookie"), kCookieName +
                                                         "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" +
                                                         (secure_ ? "; Secure" : ""));
        return finish(std::move(r));
    });
    const QList<QPair<QString, QString>> pages{{QStringLiteral("/"), QStringLiteral("overview")},
                                               {QStringLiteral("/printers"), QStringLiteral("printers")},
                                               {QStringLiteral("/orders"), QStringLiteral("orders")},
                                               {QStringLiteral("/log"), QStringLiteral("log")},
                                               {QStringLiteral("/settings"), QStringLiteral("settings")}};
    for (const auto& [path, name] : pages)
        http_->route(path, Method::Get, [this, name = name](const QHttpServerRequest& request) {
            return finish(htmlPage(request, name));
        });
    http_->route(QStringLiteral("/printers/jobs"), Method::Post,
                 [this](const QHttpServerRequest& request) { return finish(jobAction(request)); });
    // The pages' socket: Qt takes an upgrade request over only when a route
    // took it without answering. Who may have the socket is checked once it is
    // one (onWebSocket); a plain request here gets a plain refusal.
    http_->route(
        QStringLiteral("/live"), Method::Get,
        [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            if (request.value(QByteArrayLiteral("upgrade")).compare("websocket", Qt::CaseInsensitive) != 0)
                responder.write(QByteArrayLiteral("a WebSocket only\n"), QByteArrayLiteral("text/plain"),
                                Status::BadRequest);
        });
    // A kitchen station's screen: its key is its access, no login.
    http_->route(QStringLiteral("/kitchen/<arg>"), Method::Get,
                 [this](const QString& station, const QHttpServerRequest& request) {
                     // The key comes from the query, fully decoded; kitchen_.page() decides what
                     // the station shows.
                     return finish(kitchen_.page(
                         station, request.query().queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded)));
                 });
    http_->route(
        QStringLiteral("/kitchen/<arg>/live"), Method::Get,
        [](const QString&, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            // As with /live: an upgrade is left to Qt, and onWebSocket() checks the origin and the
            // key.
            if (request.value(QByteArrayLiteral("upgrade")).compare("websocket", Qt::CaseInsensitive) != 0)
                responder.write(QByteArrayLiteral("a WebSocket only\n"), QByteArrayLiteral("text/plain"),
                                Status::BadRequest);
        });
    // Any unrouted path gets a plain 404.
    http_->setMissingHandler([](const QHttpServerRequest&, QHttpServerResponder&& responder) {
        responder.write(QByteArrayLiteral("not found\n"), QByteArrayLiteral("text/plain"), Status::NotFound);
    });
}

QHttpServerResponse WebServer::loginOutcome(const QString& address, bool right) {
    const QDateTime now = QDateTime::currentDateTime();
    if (!right) {
        // Logged and reported only when noteWrongPassword() says the address is now locked out,
        // not on every wrong password.
        if (access_.noteWrongPassword(address, now)) {
            const QString text =
                QStringLiteral("web console: %1 locked out for %2 s after %3 wrong passwords")
                    .arg(address)
                    .arg(LoginGuard::kWindowSeconds)
                    .arg(LoginGuard::kWrongPerAddress);
            WriteFGLog(QStringLiteral("WEB"), text);
            QuietError(QStringLiteral("WebConsole_Login"), OpError{ErrNo::FileAccess, text});
        }
        return finish(htmlResponse(WebPages::login(QStringLiteral("Wrong password.")), Status::Unauthorized));
    }
    // Locked out while the check ran: the right password does not open it either.
    if (access_.lockedOut(address, now)) return finish(lockedOutResponse());
    // The cookie lives as long as a session, WebAccess::kSessionSeconds.
    const QByteArray token = access_.startSession(now);
    QHttpServerResponse r = redirect(QStringLiteral("/"));
    r.addHeader(QByteArrayLiteral("Set-Cookie"),
                kCookieName + '=' + token +
                    "; Path=/; Max-Age=" + QByteArray::number(WebAccess::kSessionSeconds) +
                    "; HttpOnly; SameSite=Strict" + (secure_ ? "; Secure" : ""));
    WriteFGLog(QStringLiteral("WEB"), QStringLiteral("web console: logged in from ") + address);
    return finish(std::move(r));
}

QHttpServerResponse WebServer::htmlPage(const QHttpServerRequest& request, const QString& name) {
    const WebAccess::Session* session = sessionOf(request);
    // A missing or ended session sends the browser to the login page.
    if (!session) return redirect(QStringLiteral("/login"));
    static const QHash<QString, QString> titles{
        {QStringLiteral("overview"), QStringLiteral("Overview 總覽")},
        {QStringLiteral("printers"), QStringLiteral("Printers 印表機")},
        {QStringLiteral("orders"), QStringLiteral("Orders 點單")},
        {QStringLiteral("log"), QStringLiteral("Log 記錄")},
        {QStringLiteral("settings"), QStringLiteral("Settings 設定")}};
    const QString csrf = QString::fromLatin1(session->csrf);
    // Carries a job action's outcome through the redirect from jobAction().
    const QString notice = request.query().queryItemValue(QStringLiteral("notice"), QUrl::FullyDecoded);
    // The live part is rendered now, so the page shows its data before its socket connects.
    return htmlResponse(WebPages::page(name, titles.value(name), liveOf(name, csrf), csrf, notice));
}

QHttpServerResponse WebServer::jobAction(const QHttpServerRequest& request) {
    const WebAccess::Session* session = sessionOf(request);
    if (!session) return QHttpServerResponse("text/plain", "log in first\n", Status::Forbidden);
    const QByteArray body = request.body();
    if (formValue(body, QStringLiteral("csrf")).toLatin1() != session->csrf)
        return QHttpServerResponse("text/plain", "CSRF token missing or wrong\n", Status::Forbidden);
    const QString action = formValue(body, QStringLiteral("action"));
    const QString id = formValue(body, QStringLiteral("id")).trimmed();
    static const QStringList actions{QStringLiteral("retry"), QStringLiteral("cancel"),
                                     QStringLiteral("reprint"), QStringLiteral("redirect")};
    // An unknown action is refused before anything reaches data_.
    if (!actions.contains(action))
        return QHttpServerResponse("text/plain", "unknown action\n", Status::BadRequest);
    QStringList arguments{action, id};
    // Only a redirect takes a third argument, the target printer: for example "redirect 42 P2".
    if (action == QLatin1String("redirect"))
        arguments << formValue(body, QStringLiteral("printer")).trimmed();
    QString output;
    // A status of 0 is logged as done, any other as refused.
    const int status = data_.changeJob(arguments, &output);
    // The pages show the change at once, not with the next reading.
    QList<PrinterView> printers;
    QString why;
    if (!data_.printers(&printers, &why)) printers.clear();
    readings_.store(printers, why);
    WriteFGLog(QStringLiteral("WEB"),
               QStringLiteral("web console (%1): jobs %2: %3")
                   .arg(request.remoteAddress().toString(), arguments.join(u' '),
                        status == 0 ? QStringLiteral("done") : QStringLiteral("refused")));
    // Pushes at once so that other open pages see the change without waiting for the timer.
    pushLive();
    // Back to the printers page with changeJob's output as the notice, or "done" when it printed
    // nothing, percent-encoded.
    return redirect(
        QStringLiteral("/printers?notice=") +
        QString::fromLatin1(QUrl::toPercentEncoding(output.isEmpty() ? QStringLiteral("done") : output)));
}

QList<PrinterView> WebServer::currentPrinters(QString* why) const {
    WebReadings::Reading reading = readings_.last();
    // Before the first reading the list is empty and the reason says the printers are being read.
    if (why) *why = reading.read ? reading.why : QStringLiteral("the printers are being read");
    return reading.printers;
}

bool WebServer::databaseUp(QString* why) const {
    // The first link found down decides; the reason names its role, since when and its error. With
    // no links at all the database counts as up.
    for (const LinkStates::Link& link : monitor_.links()->links())
        if (!link.up) {
            if (why)
                *why = QStringLiteral("%1 link lost since %2: %3")
                           .arg(link.role, link.since.toString(QStringLiteral("HH:mm:ss")), link.error);
            return false;
        }
    return true;
}

QHttpServerResponse WebServer::health() {
    const ServiceView view = monitor_.view();
    const QDateTime now = QDateTime::currentDateTime();
    QString dbWhy;
    const bool dbUp = databaseUp(&dbWhy);
    QString printersWhy;
    // No printers are reported while a database link is down.
    const QList<PrinterView> printers = dbUp ? currentPrinters(&printersWhy) : QList<PrinterView>();
    bool late = false;
    QJsonArray list;
    for (const PrinterView& p : printers) {
        // An invalid time gives 0 and a time in the future is clamped to 0. Example: alertSeconds
        // 60, two jobs waiting, oldest 90 s ago: overdue, so the status is degraded.
        const qint64 age = p.oldestSince.isValid() ? std::max<qint64>(0, p.oldestSince.secsTo(now)) : 0;
        const bool overdue = p.waiting > 0 && age > settings_.alertSeconds;
        late = late || overdue;
        list.append(QJsonObject{{QStringLiteral("name"), p.name},
                                {QStringLiteral("state"), p.state},
                                {QStringLiteral("up"), p.up},
                                {QStringLiteral("queued"), p.waiting},
                                {QStringLiteral("oldest_seconds"), p.waiting > 0 ? age : 0},
                                {QStringLiteral("overdue"), overdue},
                                {QStringLiteral("chain"), QJsonArray::fromStringList(p.chain)}});
    }
    const std::optional<HomeDisk::Full> diskFull = HomeDisk::full();
    // Down wins over degraded, degraded over ok; only ok answers 200, the other two 503.
    const QString status = !view.running || !dbUp ? QStringLiteral("down")
                           : late || diskFull     ? QStringLiteral("degraded")
                                                  : QStringLiteral("ok");
    QJsonObject db{{QStringLiteral("up"), dbUp}};
    if (!dbUp) db.insert(QStringLiteral("error"), WebPages::maskedText(dbWhy));
    // Each of the service's links as it last found the database.
    QJsonArray links;
    for (const LinkStates::Link& link : monitor_.links()->links()) {
        QJsonObject l{{QStringLiteral("role"), link.role}, {QStringLiteral("up"), link.up}};
        if (link.since.isValid()) l.insert(QStringLiteral("since"), link.since.toString(Qt::ISODate));
        if (!link.up) l.insert(QStringLiteral("error"), WebPages::maskedText(link.error));
        links.append(l);
    }
    db.insert(QStringLiteral("links"), links);
    QJsonObject disk{{QStringLiteral("full"), diskFull.has_value()}};
    if (diskFull) {
        disk.insert(QStringLiteral("since"), diskFull->since.toString(Qt::ISODate));
        disk.insert(QStringLiteral("error"), WebPages::maskedText(diskFull->why));
    }
    const QJsonObject body{
        {QStringLiteral("status"), status},
        {QStringLiteral("service"),
         QJsonObject{{QStringLiteral("running"), view.running},
                     {QStringLiteral("uptime_seconds"),
                      view.serviceStarted.isValid() ? view.serviceStarted.secsTo(now) : 0},
                     {QStringLiteral("connections"), static_cast<int>(view.connections.size())}}},
        {QStringLiteral("database"), db},
        {QStringLiteral("disk"), disk},
        {QStringLiteral("print_alert_seconds"), settings_.alertSeconds},
        {QStringLiteral("printers"), list}};
    return QHttpServerResponse(body, status == QLatin1String("ok") ? Status::Ok : Status::ServiceUnavailable);
}

QHttpServerResponse WebServer::metrics() {
    // The service's own registry first; the printer, link and intake gauges go in a registry made
    // for this call only, so a printer that is no longer read leaves no stale series.
    std::vector<prometheus::MetricFamily> families = monitor_.registry()->Collect();
    // The printers' figures as the job table has them now.
    prometheus::Registry now;
    auto& jobs = prometheus::BuildGauge()
                     .Name("tcpsrv_print_jobs")
                     .Help("Print jobs in the job table, by printer and state")
                     .Register(now);
    auto& oldest =
        prometheus::BuildGauge()
            .Name("tcpsrv_print_queue_oldest_seconds")
            .Help("How long the oldest job still to print has waited, by printer (0: none waiting)")
            .Register(now);
    auto& up = prometheus::BuildGauge()
                   .Name("tcpsrv_printer_up")
                   .Help("1 while the printer takes its jobs, 0 while its oldest job keeps failing")
                   .Register(now);
    QString why;
    const QDateTime at = QDateTime::currentDateTime();
    for (const PrinterView& p : currentPrinters(&why)) {
        const std::string name = p.name.toStdString();
        // Every state gets a series for every printer, 0 when the state is absent from its counts.
        for (const QString& state : {PrintJobState::Queued, PrintJobState::Printing, PrintJobState::Shown,
                                     PrintJobState::Done, PrintJobState::Failed, PrintJobState::Cancelled})
            jobs.Add({{"printer", name}, {"state", state.toStdString()}}).Set(p.counts.value(state));
        oldest.Add({{"printer", name}})
            .Set(p.waiting > 0 && p.oldestSince.isValid() ? std::max<qint64>(0, p.oldestSince.secsTo(at))
                                                          : 0);
        up.Add({{"printer", name}}).Set(p.up ? 1 : 0);
    }
    auto& linkUp = prometheus::BuildGauge()
                       .Name("tcpsrv_db_link_up")
                       .Help("1 while the service's database link of this role has the database, 0 once it "
                             "found it gone")
                       .Register(now);
    for (const LinkStates::Link& link : monitor_.links()->links())
        linkUp.Add({{"role", link.role.toStdString()}}).Set(link.up ? 1 : 0);
    // A single series with no labels.
    prometheus::BuildGauge()
        .Name("tcpsrv_intake_held")
        .Help("Order requests held for the operator, too old to store by themselves at start of service")
        .Register(now)
        .Add({})
        .Set(heldIntakeRequests(settings_.folder));
    // The per-call families are appended after the service's and serialized together.
    for (auto& family : now.Collect())
        families.push_back(std::move(family));
    const std::string text = prometheus::TextSerializer().Serialize(families);
    return QHttpServerResponse(QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"),
                               QByteArray::fromStdString(text));
}

OverviewData WebServer::overview() {
    OverviewData d;
    d.now = QDateTime::currentDateTime();
    d.service = monitor_.view();
    d.databaseUp = databaseUp(&d.databaseError);
    d.links = monitor_.links()->links();
    QString why;
    // From the last readings: the overview never waits on the database.
    readings_.wantOrders();
    const WebReadings::Reading reading = readings_.last();
    // Printers and orders are shown only while every database link is up.
    if (d.databaseUp) {
        d.printers = reading.printers;
        if (reading.dayRead) d.day = reading.day;
        if (!reading.dayWhy.isEmpty())
            d.alerts << QStringLiteral("Orders cannot be read: ") + WebPages::maskedText(reading.dayWhy);
    }
    if (!d.service.running) d.alerts << QStringLiteral("The service is not running.");
    if (const int held = heldIntakeRequests(settings_.folder); held > 0)
        d.alerts << QStringLiteral("%1 order request(s) held for the operator, too old to store by "
                                   "themselves: see tcpsrv intake, then intake store ID or intake drop ID.")
                        .arg(held);
    if (!d.databaseUp) d.alerts << QStringLiteral("No link to the shop database.");
    if (const std::optional<HomeDisk::Full> full = HomeDisk::full())
        d.alerts << QStringLiteral("The home's disk is full since %1 (%2): orders are refused until there is "
                                   "room; error entries wait in memory.")
                        .arg(full->since.toString(QStringLiteral("HH:mm:ss")),
                             WebPages::maskedText(full->why));
    // A printer that is down gets one alert; a printer that is up gets one only when its oldest
    // wait exceeds alertSeconds.
    for (const PrinterView& p : d.printers) {
        if (!p.up)
            d.alerts << QStringLiteral("%1 is not printing: %2 job(s) waiting since %3; last error: %4")
                            .arg(p.name)
                            .arg(p.waiting)
                            .arg(p.oldestSince.toString(QStringLiteral("HH:mm:ss")),
                                 WebPages::maskedText(p.lastError));
        else if (p.waiting > 0 && p.oldestSince.isValid() &&
                 p.oldestSince.secsTo(d.now) > settings_.alertSeconds)
            d.alerts << QStringLiteral("%1: the oldest job waits since %2")
                            .arg(p.name, p.oldestSince.toString(QStringLiteral("HH:mm:ss")));
    }
    int recentErrors = 0;
    for (const LogEntryView& e : log_)
        if (e.error && e.when.secsTo(d.now) < 600) ++recentErrors;
    if (recentErrors > 0)
        d.alerts << QStringLiteral("%1 error entries in the last 10 minutes (see Log).").arg(recentErrors);
    return d;
}

QString WebServer::liveOf(const QString& page, const QString& csrf) {
    QString why;
    if (page == QLatin1String("overview")) return WebPages::overviewLive(overview());
    if (page == QLatin1String("printers")) {
        const QList<PrinterView> printers = currentPrinters(&why);
        return WebPages::printersLive(printers, why, csrf, settings_.alertSeconds,
                                      QDateTime::currentDateTime());
    }
    if (page == QLatin1String("orders")) {
        DayOrders day;
        // Unlike the overview, the orders page reads the database right here on this thread.
        if (!data_.todaysOrders(&day, &why) && why.isEmpty()) why = QStringLiteral("cannot read the orders");
        return WebPages::ordersLive(day, why);
    }
    if (page == QLatin1String("log")) return WebPages::logLive(log_);
    // Any other name gets the settings page; kPages limits what a socket may ask for.
    return WebPages::settingsLive(settings_.iniFile, UserSettings::defaultPath());
}

void WebServer::onWebSocket() {
    while (http_->hasPendingWebSocketConnections()) {
        // release() takes the socket from the server; parented to this and deleted later once it
        // disconnects.
        QWebSocket* socket = http_->nextPendingWebSocketConnection().release();
        socket->setParent(this);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        // Qt upgrades on any path before routing: the checks are ours.
        const QNetworkRequest request = socket->request();
        const QUrl url = request.url();
        const QString page = QUrlQuery(url).queryItemValue(QStringLiteral("page"));
        QString token;
        // Unlike sessionToken(), the last matching cookie part wins here.
        for (const QByteArray& part : request.rawHeader("Cookie").split(';')) {
            const QByteArray p = part.trimmed();
            if (p.startsWith(kCookieName + '=')) token = QString::fromLatin1(p.mid(kCookieName.size() + 1));
        }
        const WebAccess::Session* session =
            token.isEmpty() ? nullptr : access_.session(token.toLatin1(), QDateTime::currentDateTime());
        const QByteArray host =
            request.rawHeader("Host").isEmpty() ? url.authority().toUtf8() : request.rawHeader("Host");
        const QString expectedOrigin =
            (secure_ ? QStringLiteral("https://") : QStringLiteral("http://")) + QString::fromUtf8(host);
        const bool sameOrigin = socket->origin().compare(expectedOrigin, Qt::CaseInsensitive) == 0;
        static const QRegularExpression kitchenPath(QStringLiteral("^/kitchen/[^/]+/live$"));
        // Kitchen sockets need only the same origin; no session.
        if (kitchenPath.match(url.path()).hasMatch()) {
            if (sameOrigin)
                kitchen_.accept(socket); // keeps it when its key opens the station
            else
                socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("not allowed"));
            continue;
        }
        const bool allowed =
            url.path() == QLatin1String("/live") && kPages.contains(page) && session && sameOrigin;
        if (!allowed) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("not allowed"));
            continue;
        }
        // The token is kept to recheck the session on each push, the csrf for rendering the page's
        // forms; lastSent starts empty so the first push always sends.
        clients_.push_back(Client{socket, page, token, QString::fromLatin1(session->csrf), {}});
        // Removes the client on disconnect; the deleteLater connection above frees the socket
        // afterwards.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            std::erase_if(clients_, [socket](const Client& c) { return c.socket == socket; });
        });
    }
    // Pushes at once so a new socket gets its page without waiting up to a second.
    pushLive();
}

void WebServer::pushLive() {
    if (clients_.empty()) return;
    const QDateTime now = QDateTime::currentDateTime();
    QHash<QString, QString> rendered; // one rendering per page and session this turn
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (!access_.session(it->token.toLatin1(), now)) {
            QWebSocket* socket = it->socket;
            // Erased before close(), since closing may run the disconnected handler that also
            // erases from clients_.
            it = clients_.erase(it);
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("session ended"));
            continue;
        }
        // Clients of the same session on the same page share one rendering; sessions differ in
        // csrf, so each gets forms with its own token.
        const QString key = it->page + u'|' + it->csrf;
        auto found = rendered.constFind(key);
        if (found == rendered.cend()) found = rendered.insert(key, liveOf(it->page, it->csrf));
        // An unchanged rendering is not sent again to that socket.
        if (*found != it->lastSent) {
            it->lastSent = *found;
            it->socket->sendTextMessage(QString::fromUtf8(
                QJsonDocument(QJsonObject{{QStringLiteral("live"), *found}}).toJson(QJsonDocument::Compact)));
        }
        ++it;
    }
}

void WebServer::addActivity(const QDateTime& when, const QString& kind, const QString& message) {
    // The message is masked on the way in; past 500 entries the oldest is dropped.
    log_.append(LogEntryView{when, false, kind, WebPages::maskedText(message)});
    if (log_.size() > kLogEntriesKept) log_.removeFirst();
}

void WebServer::addErrorEntry(const QString& text) {
    // Kept in the same bounded log as the activity lines.
    log_.append(errorEntryView(text));
    if (log_.size() > kLogEntriesKept) log_.removeFirst();
}

} // namespace tcpsrv
