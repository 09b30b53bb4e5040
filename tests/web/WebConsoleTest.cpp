/*
 * Starts the server as a separate process, with its web console on a free port, and checks the
 * console end to end over raw HTTP, TLS and WebSockets. It covers which paths need a session and
 * which actions need the CSRF token, that no secret ever appears, how live sockets and kitchen
 * screens are admitted, HTTPS with a given certificate, and the lockout after wrong passwords. It
 * also follows the metrics and health as printers, connections, held requests and orders change.
 * The fixture writes INI values and runs the binary's own commands against the same home, and some
 * tests edit the SQLite shop database between two server runs.
 */
#include "db/DbConnection.h"
#include "db/PrintJobTable.h"
#include "db/Transaction.h"
#include "orders/IntakeJournal.h"
#include "printing/escpos/JobDocument.h"
#include "printing/spool/PrintTest.h"
#include "support/ServerProcess.h"
#include "support/TestJobs.h"
#include "web/SelfSignedCertificate.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

#include <gtest/gtest.h>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

// Written as the INI's ServerId and used as the server id of every job the tests queue.
const QString kServerId = QStringLiteral("web-till");
const QString kWebPassword = QStringLiteral("Web-Pass-1");
// Secrets the home holds; none may show on a page, in the metrics or the health.
const QString kEchoPassword = QStringLiteral("EchoSecret1");
const QString kDbPassword = QStringLiteral("DbSecret22");
// Stored through the settings command as LoginPWD; the raw terminal and the command-line client
// log in with it.
const QString kConnectionPassword = QStringLiteral("Cn8Secr");

quint16 unusedPort() {
    return freePort();
}

struct HttpReply {
    int status = 0;
    QMultiHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QString text() const { return QString::fromUtf8(body); }
    QByteArray header(const QByteArray& name) const { return headers.value(name); }
};

// One request on a connection of its own (closed by the server after the
// reply), from the given local address.
// With a certificate authority the request goes over TLS, which must verify.
HttpReply http(quint16 port, const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
               const QByteArray& cookie = {}, const QString& from = QStringLiteral("127.0.0.1"),
               const QList<QSslCertificate>& authority = {}) {
    HttpReply reply;
    QSslSocket socket;
    // Binding the local address first lets a test send from a second loopback address and be seen
    // as another client; a failed bind gives status 0.
    if (!socket.bind(QHostAddress(from), 0)) return reply;
    if (authority.isEmpty()) {
        // Without an authority the socket stays plain TCP.
        socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")).toString(), port);
        if (!socket.waitForConnected(5000)) return reply;
    } else {
        QSslConfiguration tls = socket.sslConfiguration();
        // Only the given certificates are trusted, so the handshake must verify the server's
        // certificate against them; a failed handshake gives status 0.
        tls.setCaCertificates(authority);
        socket.setSslConfiguration(tls);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForEncrypted(10000)) return reply;
    }
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                         "\r\nConnection: close\r\n";
    if (!cookie.isEmpty()) request += "Cookie: " + cookie + "\r\n";
    // Every POST carries a Content-Length, 0 for an empty body.
    if (method == "POST")
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    socket.write(request);
    QByteArray raw;
    QDeadlineTimer deadline(30000);
    // The whole reply: its head, then as many body bytes as it announces.
    qsizetype headEnd = -1;
    qsizetype length = -1;
    while (!deadline.hasExpired()) {
        // Data already buffered is read first; the loop ends only when nothing is buffered, no
        // data came in 200 ms and the socket has left the connected state.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(200) &&
            socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        raw += socket.readAll();
        // The head is parsed once, when the blank line first shows up; header names are
        // lower-cased and values trimmed.
        if (headEnd < 0 && (headEnd = raw.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = raw.left(headEnd).split('\n');
            // The status is the second word of the first line; a line without one gives 0.
            reply.status = lines.value(0).split(' ').value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    reply.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                         lines[i].mid(colon + 1).trimmed());
            }
            bool ok = false;
            length = reply.headers.value("content-length").toLongLong(&ok);
            // Without a readable Content-Length, reading goes on until the server closes or the
            // deadline passes, and the body is everything after the head.
            if (!ok) length = -1;
        }
        // For example, with the head ending at offset 200 and a Content-Length of 50, the reply is
        // whole once raw holds 254 bytes.
        if (headEnd >= 0 && length >= 0 && raw.size() - headEnd - 4 >= length) break;
    }
    if (headEnd >= 0) reply.body = raw.mid(headEnd + 4, length >= 0 ? length : -1);
    return reply;
}

QByteArray form(const QList<QPair<QString, QString>>& fields) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        // Fields are joined with & and both names and values are percent-encoded, so a value
        // containing = or & stays one value.
        if (!body.isEmpty()) body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

QByteArray sessionCookie(const HttpReply& login) {
    const QByteArray set = login.header("set-cookie");
    // Keeps the name=value part before the first semicolon and drops attributes such as Path and
    // Max-Age.
    return set.left(set.indexOf(';'));
}

QString csrfOf(const QString& page) {
    // The token is read from a page's hidden csrf field; only lower-case hex matches, and a page
    // without the field gives an empty string.
    static const QRegularExpression csrf(QStringLiteral("name=\"csrf\" value=\"([0-9a-f]+)\""));
    return csrf.match(page).captured(1);
}

// A metric's value in the text format ("name{labels} value").
double metric(const QString& text, const QString& series) {
    for (const QString& line : text.split(u'\n'))
        if (line.startsWith(series + u' ')) return line.mid(series.size() + 1).toDouble();
    return -1;
}

class WebConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // All of these settings are in the INI before any test starts the server, and each test
        // can still add its own before its start.
        webPort_ = unusedPort();
        server_.setIni(QStringLiteral("PARAM"), QStringLiteral("WebPort"), QString::number(webPort_));
        server_.setIni(QStringLiteral("PARAM"), QStringLiteral("ServerId"), kServerId);
        // One second, so a printer that is down with a job waiting turns the health to degraded
        // quickly.
        server_.setIni(QStringLiteral("PARAM"), QStringLiteral("PrintAlertSeconds"), QStringLiteral("1"));
        server_.setIni(QStringLiteral("ECHO"), QStringLiteral("Password"), kEchoPassword);
        // A second connection string with a password, as a shop's INI has one.
        server_.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNTBACKUP"),
                       QStringLiteral("Provider=PostgreSQL;Data Source=db;User ID=pos;Password=") +
                           kDbPassword);
        // The connection password goes into the per-user settings rather than the INI; the
        // settings page later has to list LoginPWD without its value.
        ASSERT_EQ(tool({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("Zelo"),
                        QStringLiteral("tcpsrv"), QStringLiteral("LoginPWD"), kConnectionPassword}),
                  0);
        // The administrator's password, as an installer sets it.
        ASSERT_EQ(tool({QStringLiteral("--home"), server_.home(), QStringLiteral("web-password")},
                       kWebPassword + u'\n'),
                  0);
    }

    // Runs the binary with the server's config home, feeds input on stdin and closes it, and keeps
    // stdout and stderr together in toolOutput_; returns -1 when the process does not start or
    // finish in time.
    int tool(const QStringList& arguments, const QString& input = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), server_.configHome());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TCPSRV_BIN), arguments);
        if (!p.waitForStarted(10000)) return -1;
        p.write(input.toUtf8());
        p.closeWriteChannel();
        if (!p.waitForFinished(30000)) return -1;
        toolOutput_ = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    }

    HttpReply get(const QByteArray& path, const QByteArray& cookie = {}) {
        return http(webPort_, "GET", path, {}, cookie);
    }
    HttpReply post(const QByteArray& path, const QByteArray& body, const QByteArray& cookie = {},
                   const QString& from = QStringLiteral("127.0.0.1")) {
        return http(webPort_, "POST", path, body, cookie, from);
    }
    // Logs in from loopback and returns the session cookie; a wrong status is reported, but the
    // test goes on with whatever cookie came back.
    QByteArray logIn() {
        const HttpReply r = post("/login", form({{QStringLiteral("password"), kWebPassword}}));
        EXPECT_EQ(r.status, 303) << r.text().toStdString();
        return sessionCookie(r);
    }

    void insertJob() {
        // Queues a test ticket for LPT1 in the server's home under kServerId, and keeps its id for
        // later actions and checks.
        jobId_ =
            queueTestJob(server_.home(), kServerId, composeTestTicket(QStringLiteral("LPT1")).toStoredText());
    }

    ServerProcess server_;
    quint16 webPort_ = 0;
    QString toolOutput_;
    qint64 jobId_ = 0;
};

TEST_F(WebConsoleTest, PagesAndActionsNeedASessionAndActionsTheirToken) {
    ASSERT_TRUE(server_.start());

    // Open to monitoring without a session.
    const HttpReply health = get("/healthz");
    EXPECT_EQ(health.status, 200) << health.text().toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(health.body).object().value(QStringLiteral("status")).toString(),
              QStringLiteral("ok"))
        << health.text().toStdString();
    const HttpReply metrics = get("/metrics");
    EXPECT_EQ(metrics.status, 200);
    // version=0.0.4 is the content type of the Prometheus text exposition format.
    EXPECT_TRUE(metrics.header("content-type").startsWith("text/plain; version=0.0.4"));
    // No terminal has connected yet, so the connection gauge reads 0.
    EXPECT_EQ(metric(metrics.text(), QStringLiteral("tcpsrv_connections")), 0)
        << metrics.text().toStdString();

    // Everything else sends a stranger to the login page, or refuses.
    for (const QByteArray& path : {"/", "/printers", "/orders", "/log", "/settings"}) {
        // A request without a session is redirected to /login, whatever the page.
        const HttpReply r = get(path);
        EXPECT_EQ(r.status, 303) << path.constData();
        EXPECT_EQ(r.header("location"), "/login") << path.constData();
    }
    // An action without a session is refused with 403 rather than redirected.
    EXPECT_EQ(post("/printers/jobs", form({{QStringLiteral("action"), QStringLiteral("cancel")},
                                           {QStringLiteral("id"), QStringLiteral("1")}}))
                  .status,
              403);
    // An unknown session token is treated like no session at all.
    EXPECT_EQ(get("/", "tcpsrv_session=0123456789abcdef").status, 303);

    // The old demo password no longer opens it; the one set does, with a strict cookie.
    EXPECT_EQ(post("/login", form({{QStringLiteral("password"), QStringLiteral("demo")}})).status, 401);
    const HttpReply login = post("/login", form({{QStringLiteral("password"), kWebPassword}}));
    ASSERT_EQ(login.status, 303);
    const QByteArray setCookie = login.header("set-cookie");
    // Max-Age=43200 is twelve hours in seconds, the same as the session lifetime.
    for (const char* attribute : {"HttpOnly", "SameSite=Strict", "Max-Age=43200", "Path=/"})
        EXPECT_TRUE(setCookie.contains(attribute)) << setCookie.constData();
    EXPECT_FALSE(setCookie.contains("Secure")); // plain HTTP on loopback
    const QByteArray cookie = sessionCookie(login);

    const HttpReply printers = get("/printers", cookie);
    ASSERT_EQ(printers.status, 200);
    const QString csrf = csrfOf(printers.text());
    ASSERT_FALSE(csrf.isEmpty());

    // An action without its token, or with another one, changes nothing.
    insertJob();
    // Three bad tokens: none at all, the real one with its first two characters replaced by 00,
    // and a value that is not hex; each must be refused with a page that names CSRF.
    for (const QString& token : {QString(), QStringLiteral("00") + csrf.mid(2), QStringLiteral("x")}) {
        QList<QPair<QString, QString>> fields{{QStringLiteral("action"), QStringLiteral("cancel")},
                                              {QStringLiteral("id"), QString::number(jobId_)}};
        if (!token.isEmpty()) fields.append({QStringLiteral("csrf"), token});
        const HttpReply r = post("/printers/jobs", form(fields), cookie);
        EXPECT_EQ(r.status, 403) << token.toStdString();
        EXPECT_TRUE(r.text().contains(QStringLiteral("CSRF"))) << r.text().toStdString();
    }
    // The jobs command must still show the job queued or printing, so none of the refused actions
    // changed it.
    ASSERT_EQ(tool({QStringLiteral("--home"), server_.home(), QStringLiteral("jobs")}), 0);
    EXPECT_TRUE(toolOutput_.contains(QStringLiteral("%1  queued").arg(jobId_)) ||
                toolOutput_.contains(QStringLiteral("%1  printing").arg(jobId_)))
        << toolOutput_.toStdString();
    // With it the job is cancelled, as "jobs cancel" does.
    const HttpReply cancelled = post("/printers/jobs",
                                     form({{QStringLiteral("csrf"), csrf},
                                           {QStringLiteral("action"), QStringLiteral("cancel")},
                                           {QStringLiteral("id"), QString::number(jobId_)}}),
                                     cookie);
    ASSERT_EQ(cancelled.status, 303);
    // The answer travels percent-encoded in the redirect's Location header.
    EXPECT_TRUE(QUrl::fromPercentEncoding(cancelled.header("location"))
                    .contains(QStringLiteral("job %1 cancelled").arg(jobId_)))
        << cancelled.header("location").constData();
    ASSERT_EQ(
        tool({QStringLiteral("--home"), server_.home(), QStringLiteral("jobs"), QStringLiteral("--all")}), 0);
    EXPECT_TRUE(toolOutput_.contains(QStringLiteral("%1  cancelled").arg(jobId_)))
        << toolOutput_.toStdString();

    // No secret anywhere: not in a page, the metrics, the health or the log.
    QString everything = health.text() + metrics.text() + get("/metrics").text() + get("/healthz").text();
    // Every page is read with the session, and its text joins the health and metrics replies in
    // one text that is then searched for the secrets.
    for (const QByteArray& path : {"/", "/printers", "/orders", "/log", "/settings"}) {
        const HttpReply r = get(path, cookie);
        EXPECT_EQ(r.status, 200) << path.constData();
        EXPECT_TRUE(r.header("content-type").contains("charset=utf-8")) << path.constData();
        everything += r.text();
    }
    EXPECT_TRUE(everything.contains(QStringLiteral("GCNTBACKUP"))); // the settings page shows the INI...
    EXPECT_TRUE(everything.contains(QStringLiteral("LoginPWD")));   // ...and the per-user values
    // The stored hash is read from the INI, so that neither the hash nor its argon2id prefix may
    // appear anywhere.
    const QString iniText = QString::fromUtf8(server_.homeFile(QStringLiteral("tcpsrv.INI")));
    const QString hash =
        QRegularExpression(QStringLiteral("WebPasswordHash=(\\S+)")).match(iniText).captured(1);
    ASSERT_FALSE(hash.isEmpty());
    for (const QString& secret :
         {kWebPassword, kEchoPassword, kDbPassword, kConnectionPassword, hash, QStringLiteral("$argon2id")})
        EXPECT_FALSE(everything.contains(secret)) << secret.toStdString();

    // Logging out ends the session (with its token only).
    EXPECT_EQ(post("/logout", QByteArray(), cookie).status, 403);
    // Logout is also an action: without the token it is refused with 403 and the session lives on;
    // with the token it answers 303.
    EXPECT_EQ(post("/logout", form({{QStringLiteral("csrf"), csrf}}), cookie).status, 303);
    // After logout, the same cookie is sent back to the login page.
    EXPECT_EQ(get("/", cookie).status, 303);
    EXPECT_TRUE(server_.stop());
}

TEST_F(WebConsoleTest, LiveSocketNeedsSessionOriginAndPath) {
    ASSERT_TRUE(server_.start());
    const QByteArray cookie = logIn();
    ASSERT_FALSE(cookie.isEmpty());
    // The origin that the console's own pages would send.
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(webPort_);
    // Refused sockets are closed as a policy violation (1008) right after
    // the upgrade; a request on another path is never upgraded at all.
    struct Case {
        const char* what;
        QString path;
        QByteArray cookie;
        QString origin;
        bool allowed;
        bool upgraded;
    };
    // The first three cases reach /live, are upgraded and are then closed with 1008; the fourth
    // asks for another path and never opens; only the last gets a message.
    const Case cases[] = {
        {"no session", QStringLiteral("/live?page=printers"), {}, origin, false, true},
        {"foreign origin", QStringLiteral("/live?page=printers"), cookie,
         QStringLiteral("http://evil.example"), false, true},
        {"unknown page", QStringLiteral("/live?page=secrets"), cookie, origin, false, true},
        {"other path", QStringLiteral("/metrics?page=printers"), cookie, origin, false, false},
        {"allowed", QStringLiteral("/live?page=printers"), cookie, origin, true, true},
    };
    for (const Case& c : cases) {
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(webPort_) + c.path));
        if (!c.cookie.isEmpty()) request.setRawHeader("Cookie", c.cookie);
        QWebSocket socket(c.origin); // sent as its Origin
        QSignalSpy opened(&socket, &QWebSocket::connected);
        QSignalSpy messages(&socket, &QWebSocket::textMessageReceived);
        QSignalSpy closed(&socket, &QWebSocket::disconnected);
        socket.open(request);
        if (c.allowed) {
            ASSERT_TRUE(messages.wait(10000)) << c.what;
            const QJsonObject m =
                QJsonDocument::fromJson(messages.first().first().toString().toUtf8()).object();
            // The first message on an admitted socket names the live page it serves.
            EXPECT_TRUE(m.value(QStringLiteral("live")).toString().contains(QStringLiteral("printer")))
                << m.value(QStringLiteral("live")).toString().toStdString();
            socket.close();
            continue;
        }
        ASSERT_TRUE(closed.wait(10000)) << c.what;
        // opened counts the connected signal, so it is 1 only when the upgrade took place.
        EXPECT_EQ(opened.size(), c.upgraded ? 1 : 0) << c.what;
        if (c.upgraded) EXPECT_EQ(socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated) << c.what;
        EXPECT_TRUE(messages.isEmpty()) << c.what;
    }
    EXPECT_TRUE(server_.stop());
}

TEST_F(WebConsoleTest, WithItsCertificateItServesHttpsOnlyAndTheCookieIsSecure) {
    // The certificate and key are made for till-1 and loopback, placed in the home, and named in
    // the INI before start.
    const QString cert = server_.home() + QStringLiteral("/given-cert.pem");
    const QString key = server_.home() + QStringLiteral("/given-key.pem");
    QString why;
    ASSERT_TRUE(
        makeSelfSignedCertificate(cert, key, QStringLiteral("till-1"), QStringLiteral("127.0.0.1"), &why))
        << why.toStdString();
    server_.setIni(QStringLiteral("PARAM"), QStringLiteral("WebCertFile"), cert);
    server_.setIni(QStringLiteral("PARAM"), QStringLiteral("WebKeyFile"), key);
    ASSERT_TRUE(server_.start());
    // The certificate itself is the only authority the client trusts.
    const QList<QSslCertificate> authority = QSslCertificate::fromPath(cert);
    ASSERT_EQ(authority.size(), 1);

    const HttpReply health =
        http(webPort_, "GET", "/healthz", {}, {}, QStringLiteral("127.0.0.1"), authority);
    EXPECT_EQ(health.status, 200) << health.text().toStdString();
    const HttpReply login =
        http(webPort_, "POST", "/login", form({{QStringLiteral("password"), kWebPassword}}), {},
             QStringLiteral("127.0.0.1"), authority);
    ASSERT_EQ(login.status, 303);
    EXPECT_TRUE(login.header("set-cookie").contains("; Secure")) << login.header("set-cookie").constData();
    // Plain HTTP gets no answer on that port.
    EXPECT_EQ(get("/healthz").status, 0);
    EXPECT_TRUE(server_.stop());
}

TEST_F(WebConsoleTest, WrongPasswordsLockTheAddressOutForAMinute) {
    ASSERT_TRUE(server_.start());
    // A second loopback address, so the lockout falls on this client alone.
    const QString guesser = QStringLiteral("127.0.0.2");
    const QByteArray wrong = form({{QStringLiteral("password"), QStringLiteral("guess")}});
    // Ten wrong passwords from one address each get 401; the lockout applies from the next
    // attempt.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(post("/login", wrong, {}, guesser).status, 401) << i;
    // Now even the right password is refused from there, without a session...
    const HttpReply locked = post("/login", form({{QStringLiteral("password"), kWebPassword}}), {}, guesser);
    // The response is 429 even for the right password, with no session cookie.
    EXPECT_EQ(locked.status, 429);
    EXPECT_TRUE(locked.header("set-cookie").isEmpty());
    // ...while another address still gets in.
    EXPECT_EQ(post("/login", form({{QStringLiteral("password"), kWebPassword}})).status, 303);
    // One activity line and one error entry, never the password.
    EXPECT_TRUE(server_.waitForOutput(QStringLiteral("127.0.0.2 locked out")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return server_.homeFile(QStringLiteral("tcpsrv.ERR")).contains("WebConsole_Login"); }, 5000));
    // The guessed password never shows in the server's output.
    EXPECT_FALSE(server_.output().contains(QStringLiteral("guess")));
    EXPECT_TRUE(server_.stop());
}

TEST_F(WebConsoleTest, MetricsAndHealthFollowAPrinterGoingDownAndComingBack) {
    // The printer's folder is missing: every delivery fails until it is made.
    const QString folder = server_.home() + QStringLiteral("/printer");
    // A file printer in a folder that does not exist yet, so each delivery fails until the folder
    // is made.
    server_.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT1"),
                   QStringLiteral("file://") + folder + QStringLiteral("/lpt1.bin"));
    ASSERT_TRUE(server_.start());
    insertJob();

    auto scrape = [&] { return get("/metrics").text(); };
    const QString up = QStringLiteral("tcpsrv_printer_up{printer=\"LPT1\"}");
    const QString queued = QStringLiteral("tcpsrv_print_jobs{printer=\"LPT1\",state=\"queued\"}");
    const QString oldest = QStringLiteral("tcpsrv_print_queue_oldest_seconds{printer=\"LPT1\"}");
    // First the printer must be reported down in the metrics.
    ASSERT_TRUE(QTest::qWaitFor([&] { return metric(scrape(), up) == 0; }, 20000)) << scrape().toStdString();
    // Down and older than the alert time: degraded, with the printer named.
    QJsonObject health;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const HttpReply r = get("/healthz");
            health = QJsonDocument::fromJson(r.body).object();
            return r.status == 503 &&
                   health.value(QStringLiteral("status")).toString() == QLatin1String("degraded");
        },
        20000));
    // The first printer listed in the health reply is expected to be LPT1, the one with the
    // waiting job.
    const QJsonObject printer = health.value(QStringLiteral("printers")).toArray().first().toObject();
    EXPECT_EQ(printer.value(QStringLiteral("name")).toString(), QStringLiteral("LPT1"));
    EXPECT_FALSE(printer.value(QStringLiteral("up")).toBool());
    EXPECT_EQ(printer.value(QStringLiteral("queued")).toInt(), 1);
    EXPECT_TRUE(health.value(QStringLiteral("database")).toObject().value(QStringLiteral("up")).toBool());
    const QString down = scrape();
    EXPECT_EQ(metric(down, queued), 1) << down.toStdString();
    // The queued job has waited at least one second by now.
    EXPECT_GE(metric(down, oldest), 1) << down.toStdString();

    // The printer is back: the job goes out and everything says so.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Making the folder lets the next delivery succeed; up to 40 s are allowed for the retry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return metric(scrape(), up) == 1; }, 40000)) << scrape().toStdString();
    const QString back = scrape();
    EXPECT_EQ(metric(back, queued), 0) << back.toStdString();
    EXPECT_EQ(metric(back, QStringLiteral("tcpsrv_print_jobs{printer=\"LPT1\",state=\"done\"}")), 1);
    // With nothing left queued, the oldest-wait gauge goes back to 0.
    EXPECT_EQ(metric(back, oldest), 0);
    const HttpReply healthy = get("/healthz");
    EXPECT_EQ(healthy.status, 200) << healthy.text().toStdString();
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/lpt1.bin")).size() > 0);
    EXPECT_TRUE(server_.stop());
}

TEST_F(WebConsoleTest, OverviewShowsEachConnectionWithItsLoginAndLastCommand) {
    ASSERT_TRUE(server_.start());
    const QByteArray cookie = logIn();
    QTcpSocket terminal;
    terminal.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), server_.port());
    ASSERT_TRUE(terminal.waitForConnected(5000));
    // Two raw commands on one connection, each ended by 0x03: a login with the connection
    // password, then LSINFO.
    terminal.write(QStringLiteral("QV35TCPCNT00%1\x03QV35LSINFO00\x03").arg(kConnectionPassword).toLatin1());
    QByteArray got;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            got += terminal.readAll();
            // Both replies are in once two 0x03 terminators have arrived.
            return got.count('\x03') >= 2;
        },
        10000))
        << got.constData();
    // Waits until the gauge counts the connection before the overview is read.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return metric(get("/metrics").text(), QStringLiteral("tcpsrv_connections")) == 1; }, 5000));
    const QString overview = get("/", cookie).text();
    // A row has the connection's number, its address, two cells of date and time characters, and
    // the last command followed by a time.
    static const QRegularExpression row(QStringLiteral(
        "<tr><td>\\d+</td><td>127\\.0\\.0\\.1</td><td>[0-9/: ]+</td><td>[0-9/: ]+</td><td>LSINFO "
        "[0-9:]+</td></tr>"));
    EXPECT_TRUE(row.match(overview).hasMatch()) << overview.toStdString();
    terminal.disconnectFromHost();
    // Disconnecting brings the gauge back to 0.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return metric(get("/metrics").text(), QStringLiteral("tcpsrv_connections")) == 0; }, 5000));
    EXPECT_TRUE(server_.stop());
}

// A job a killed server left printing may be on paper: the job button's
// answer to its cancel says so, as "jobs cancel" does.
TEST_F(WebConsoleTest, CancellingAJobThatMayBeOnPaperSaysSoInTheAnswer) {
    // A missing folder keeps the job from being delivered before the server stops.
    server_.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT1"),
                   QStringLiteral("file://") + server_.home() + QStringLiteral("/missing/lpt1.bin"));
    ASSERT_TRUE(server_.start());
    insertJob();
    // The server is stopped so that the database can be edited into the state a killed server
    // could leave.
    ASSERT_TRUE(server_.stop());
    {
        DbConnection db;
        OpError error;
        ASSERT_TRUE(db.open(QStringLiteral("Provider=SQLite;Data Source=") + server_.home() +
                                QStringLiteral("/shop.db"),
                            &error));
        // Marks the job as printing and possibly printed, the state the answer must warn about.
        ASSERT_TRUE(db.execute(QStringLiteral("UPDATE PRINTJOB SET JobState = 'printing', MayBePrinted = 1 "
                                              "WHERE JobID = %1")
                                   .arg(jobId_))
                        .ok());
    }
    ASSERT_TRUE(server_.start());
    const QByteArray cookie = logIn();
    const QString csrf = csrfOf(get("/printers", cookie).text());
    const HttpReply cancelled = post("/printers/jobs",
                                     form({{QStringLiteral("csrf"), csrf},
                                           {QStringLiteral("action"), QStringLiteral("cancel")},
                                           {QStringLiteral("id"), QString::number(jobId_)}}),
                                     cookie);
    ASSERT_EQ(cancelled.status, 303);
    const QString answer = QUrl::fromPercentEncoding(cancelled.header("location"));
    // The answer must say the job was on LPT1 and may already be on paper; the words between these
    // two parts are not checked.
    EXPECT_TRUE(answer.contains(QStringLiteral("job %1 cancelled; it was ").arg(jobId_)) &&
                answer.contains(QStringLiteral(" LPT1 and may already be on paper")))
        << answer.toStdString();
    EXPECT_TRUE(server_.stop());
}

// The job table keeps every job: the pages read the newest and the waiting
// ones, the metrics count them all.
// Requests held for the operator at start of service are an alert on the
// overview and a figure of the metrics until the operator settles them.
TEST_F(WebConsoleTest, RequestsHeldForTheOperatorAreAnAlertUntilSettled) {
    QString id;
    {
        // A held request is written to the intake journal before start, timestamped five hours in
        // the past.
        IntakeJournal journal(server_.home() + QStringLiteral("/intake.db"));
        ASSERT_TRUE(journal.open());
        const Expected<QStringList> ids = journal.append({IntakeRequest{
            QDateTime::currentDateTime().addSecs(-5 * 3600), QStringLiteral("10.0.0.9"), 2,
            QStringLiteral("ORDERB"), oneDishOrder(QStringLiteral("T1"), 5, QStringLiteral("D1"))}});
        ASSERT_TRUE(ids);
        // The journal's id for the request, which the intake drop command takes.
        id = ids->first();
    }
    ASSERT_TRUE(server_.start());
    const QByteArray cookie = logIn();
    const QString held = QStringLiteral("1 order request(s) held for the operator");
    // While the request is held, the overview shows the count and the metric reads 1.
    EXPECT_TRUE(get("/", cookie).text().contains(held));
    EXPECT_EQ(metric(get("/metrics").text(), QStringLiteral("tcpsrv_intake_held")), 1);
    ASSERT_EQ(tool({QStringLiteral("--home"), server_.home(), QStringLiteral("intake"),
                    QStringLiteral("drop"), id}),
              0)
        << toolOutput_.toStdString();
    // Dropping the request with the tool, while the server runs, clears both the alert and the
    // metric.
    EXPECT_FALSE(get("/", cookie).text().contains(QStringLiteral("held for the operator")));
    EXPECT_EQ(metric(get("/metrics").text(), QStringLiteral("tcpsrv_intake_held")), 0);
    EXPECT_TRUE(server_.stop());
}

TEST_F(WebConsoleTest, AWaitingJobOlderThanHundredsOfOthersStillShowsAndAllAreCounted) {
    server_.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT1"),
                   QStringLiteral("file://") + server_.home() + QStringLiteral("/missing/lpt1.bin"));
    ASSERT_TRUE(server_.start());
    insertJob(); // waits for LPT1, which is down
    const qint64 waiting = jobId_;
    {
        DbConnection db;
        OpError error;
        ASSERT_TRUE(db.open(QStringLiteral("Provider=SQLite;Data Source=") + server_.home() +
                                QStringLiteral("/shop.db"),
                            &error));
        // The 700 finished LPT2 jobs go in within one transaction, after the waiting LPT1 job and
        // all marked done.
        Transaction transaction(db);
        ASSERT_TRUE(transaction.began());
        for (int i = 0; i < 700; ++i) {
            PrintJob job;
            job.printer = QStringLiteral("LPT2");
            job.kind = QStringLiteral("Test");
            job.serverId = kServerId;
            job.document = QStringLiteral("-");
            ASSERT_TRUE(insertPrintJob(db, job, &error)) << error.description.toStdString();
        }
        // Delivered long ago, as far as the spooler ever sees.
        ASSERT_TRUE(
            db.execute(QStringLiteral("UPDATE PRINTJOB SET JobState = 'done' WHERE Printer = 'LPT2'")).ok());
        ASSERT_TRUE(transaction.commit());
    }
    const QByteArray cookie = logIn();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Waits until the server has tried LPT1 and reported it down before the counts are
            // read.
            return metric(get("/metrics").text(), QStringLiteral("tcpsrv_printer_up{printer=\"LPT1\"}")) == 0;
        },
        20000));
    const QString text = get("/metrics").text();
    // The metrics count all 700 finished jobs, although the page lists only the newest.
    EXPECT_EQ(metric(text, QStringLiteral("tcpsrv_print_jobs{printer=\"LPT2\",state=\"done\"}")), 700);
    EXPECT_EQ(metric(text, QStringLiteral("tcpsrv_print_jobs{printer=\"LPT1\",state=\"queued\"}")), 1);
    const QString printers = get("/printers", cookie).text();
    EXPECT_TRUE(printers.contains(QStringLiteral("data-job=\"%1\"").arg(waiting))) << printers.toStdString();
    // The newest finished ones are listed, not the whole history.
    EXPECT_EQ(printers.count(QStringLiteral("<tr class=\"job done\"")), 20);
    EXPECT_TRUE(server_.stop());
}

TEST_F(WebConsoleTest, RequestsAndOrdersAreCounted) {
    // LPT3 gets LPT4 as its backup, which the health reply shows as its chain.
    server_.setIni(QStringLiteral("BACKUP"), QStringLiteral("LPT3"), QStringLiteral("LPT4"));
    ASSERT_TRUE(server_.start());
    // Runs the command-line client against the service port with the connection password; returns
    // -1 when it does not finish within 30 s.
    auto cli = [&](const QStringList& arguments) {
        QProcess p;
        p.start(QStringLiteral(TCPSRV_CLI),
                QStringList{QStringLiteral("--port"), QString::number(server_.port()),
                            QStringLiteral("--password"), kConnectionPassword} +
                    arguments);
        return p.waitForFinished(30000) ? p.exitCode() : -1;
    };
    ASSERT_EQ(cli({QStringLiteral("LSINFO")}), 0);
    ASSERT_EQ(cli({QStringLiteral("LSINFO")}), 0);
    // The order comes from an example file and is sent with ORDERB.
    ASSERT_EQ(cli({QStringLiteral("--data-file"), QStringLiteral(TCPSRV_EXAMPLES "/order-A01.txt"),
                   QStringLiteral("ORDERB")}),
              0);
    // The order is stored on a later turn of the server's loop.
    QString text;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            text = get("/metrics").text();
            return metric(text, QStringLiteral("tcpsrv_orders_total")) == 1;
        },
        20000))
        << text.toStdString();
    EXPECT_EQ(metric(text, QStringLiteral("tcpsrv_intake_pending")), 0);
    EXPECT_EQ(metric(text, QStringLiteral("tcpsrv_requests_total{command=\"LSINFO\"}")), 2)
        << text.toStdString();
    // TCPCNT counts 3, one for each of the three client runs.
    EXPECT_EQ(metric(text, QStringLiteral("tcpsrv_requests_total{command=\"TCPCNT\"}")), 3);
    EXPECT_EQ(metric(text, QStringLiteral("tcpsrv_orders_total")), 1);
    // One order gives one acknowledgement timing sample and one storing timing sample.
    EXPECT_EQ(metric(text, QStringLiteral("tcpsrv_ack_seconds_count")), 1);
    EXPECT_EQ(metric(text, QStringLiteral("tcpsrv_order_store_seconds_count")), 1);
    EXPECT_EQ(metric(text, QStringLiteral("tcpsrv_db_errors_total")), 0);
    // A printer with a backup shows its chain.
    const QJsonArray printers =
        QJsonDocument::fromJson(get("/healthz").body).object().value(QStringLiteral("printers")).toArray();
    QJsonArray chain;
    for (const QJsonValue& printer : printers)
        if (printer.toObject().value(QStringLiteral("name")).toString() == QLatin1String("LPT3"))
            chain = printer.toObject().value(QStringLiteral("chain")).toArray();
    EXPECT_EQ(chain, QJsonArray{QStringLiteral("LPT4")}) << QJsonDocument(printers).toJson().toStdString();
    // The order shows on the orders page, with its Chinese item names.
    const QByteArray cookie = logIn();
    const QString orders = get("/orders", cookie).text();
    EXPECT_TRUE(orders.contains(QStringLiteral("A01"))) << orders.toStdString();
    EXPECT_TRUE(orders.contains(QStringLiteral("牛肉麵"))) << orders.toStdString();
    EXPECT_TRUE(server_.stop());
}

} // namespace

TEST_F(WebConsoleTest, KitchenScreenNeedsItsStationsKeyWhichNoLogOrPageShows) {
    // LPT2 prints to the grill's screen.
    server_.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT2"), QStringLiteral("screen://grill"));
    // Adds a station's screen with the tool and takes the 64-hex-digit key from the link it
    // prints; returns an empty string if no link is printed.
    const auto addScreen = [&](const QString& station) {
        EXPECT_EQ(tool({QStringLiteral("--home"), server_.home(), QStringLiteral("screens"),
                        QStringLiteral("add"), station}),
                  0);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("/kitchen/%1\\?key=([0-9a-f]{64})").arg(station))
                .match(toolOutput_);
        EXPECT_TRUE(m.hasMatch()) << toolOutput_.toStdString();
        return m.captured(1);
    };
    const QString key = addScreen(QStringLiteral("grill"));
    // A second station's key, which must not open the grill.
    const QString barKey = addScreen(QStringLiteral("bar"));
    ASSERT_TRUE(server_.start());
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(webPort_);
    const QString live = QStringLiteral("/kitchen/grill/live?key=");
    struct Case {
        const char* what;
        QString path;
        QString origin;
        bool allowed;
    };
    // Only the last case is admitted; the others are closed with 1008 and get no message.
    const Case cases[] = {
        {"no key", QStringLiteral("/kitchen/grill/live"), origin, false},
        {"wrong key", live + QString(64, u'0'), origin, false},
        {"another station's key", live + barKey, origin, false},
        {"foreign origin", live + key, QStringLiteral("http://evil.example"), false},
        {"the station's key", live + key, origin, true},
    };
    for (const Case& c : cases) {
        QWebSocket socket(c.origin);
        QSignalSpy messages(&socket, &QWebSocket::textMessageReceived);
        QSignalSpy closed(&socket, &QWebSocket::disconnected);
        // No cookie is sent: the station's key alone admits a kitchen screen.
        socket.open(QNetworkRequest(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(webPort_) + c.path)));
        if (!c.allowed) {
            ASSERT_TRUE(closed.wait(10000)) << c.what;
            EXPECT_EQ(socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated) << c.what;
            EXPECT_TRUE(messages.isEmpty()) << c.what;
            continue;
        }
        ASSERT_TRUE(messages.wait(10000)) << c.what;
        const QJsonObject m = QJsonDocument::fromJson(messages.first().first().toString().toUtf8()).object();
        EXPECT_EQ(m.value(QStringLiteral("station")).toString(), QStringLiteral("grill"));
        EXPECT_TRUE(m.value(QStringLiteral("cards")).isArray());
        // The page opens with the key, but does not carry it.
        const HttpReply page = get("/kitchen/grill?key=" + key.toLatin1());
        EXPECT_EQ(page.status, 200);
        EXPECT_FALSE(page.text().contains(key));
        EXPECT_EQ(get("/kitchen/grill?key=" + barKey.toLatin1()).status, 403);
        // A screen removed is cut off.
        ASSERT_EQ(tool({QStringLiteral("--home"), server_.home(), QStringLiteral("screens"),
                        QStringLiteral("remove"), QStringLiteral("grill")}),
                  0);
        // Removing the screen with the tool while it is connected must close it within 15 s, and
        // after that the key no longer opens the page.
        ASSERT_TRUE(closed.wait(15000)) << "the removed screen is closed";
        EXPECT_EQ(get("/kitchen/grill?key=" + key.toLatin1()).status, 403);
    }
    EXPECT_TRUE(server_.stop());
    // After the stop, the log, error log, key file and INI are searched for both keys; a file that
    // does not exist is skipped.
    for (const char* file : {"tcpsrv.LOG", "tcpsrv.ERR", "screens.keys", "tcpsrv.INI"}) {
        QFile f(server_.home() + u'/' + QLatin1String(file));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = f.readAll();
        EXPECT_FALSE(text.contains(key.toLatin1())) << file;
        EXPECT_FALSE(text.contains(barKey.toLatin1())) << file;
    }
}
