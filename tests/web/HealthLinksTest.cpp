/*
 * Runs the server on a PostgreSQL shop and checks that /healthz and /metrics, asked without a
 * session, and the logged-in overview page report the state of the service's three database links.
 * One test stops the database and starts it again, expecting the lost links to be reported with a
 * time and reason and then reopened by later orders. The other test routes the database through a
 * proxy that goes silent and expects the web endpoints to keep answering meanwhile. The helpers
 * speak raw HTTP, one connection per request, and the fixture sets the web port and the
 * administrator's password before the server starts.
 */
#include "support/ServerProcess.h"
#include "support/ShopDbTest.h"
#include "support/SilentProxy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

struct Reply {
    int status = 0; // 0: no whole reply
    QByteArray head;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString text() const { return QString::fromUtf8(body); }
};

// One request on a connection of its own: the reply's head and as many
// body bytes as it announces. The bound only turns a server that never
// answers into a failure.
Reply request(quint16 port, const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
              const QByteArray& cookie = {}) {
    Reply reply;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // A failed connection returns status 0, which every caller treats as no reply.
    if (!socket.waitForConnected(5000)) return reply;
    // Connection: close lets the loop below also end when the server hangs up.
    QByteArray text = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!cookie.isEmpty()) text += "Cookie: " + cookie + "\r\n";
    if (!body.isEmpty())
        text += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\n";
    socket.write(text + "\r\n" + body);
    QByteArray raw;
    QDeadlineTimer deadline(20000);
    // The loop reads until the head and the announced body are in; it breaks early only when no
    // data came in 200 ms, the socket is no longer connected and nothing is left buffered.
    while (!deadline.hasExpired()) {
        if (!socket.waitForReadyRead(200) && socket.state() != QAbstractSocket::ConnectedState &&
            socket.bytesAvailable() == 0)
            break;
        raw += socket.readAll();
        const qsizetype headEnd = raw.indexOf("\r\n\r\n");
        if (headEnd < 0) continue;
        // The header name is matched case-insensitively and only after a CRLF, so the status line
        // itself can never match.
        static const QRegularExpression lengthOf(QStringLiteral("(?i)\r\ncontent-length: *(\\d+)"));
        const QRegularExpressionMatch length = lengthOf.match(QString::fromLatin1(raw.left(headEnd)));
        // A reply without Content-Length never counts as whole here and ends as status 0; for
        // example, with the head ending at offset 100 and a length of 20, raw must hold at least
        // 124 bytes.
        if (!length.hasMatch() || raw.size() - headEnd - 4 < length.captured(1).toLongLong()) continue;
        // The status is the second space-separated word of the first line, for example 503.
        reply.status = raw.left(raw.indexOf('\r')).split(' ').value(1).toInt();
        reply.head = raw.left(headEnd);
        // Any bytes past the announced length are dropped.
        reply.body = raw.mid(headEnd + 4, length.captured(1).toLongLong());
        return reply;
    }
    return reply;
}

Reply get(quint16 port, const QByteArray& path, const QByteArray& cookie = {}) {
    return request(port, "GET", path, {}, cookie);
}

// A body that is not JSON gives an empty object, so every lookup falls back to its default value.
QJsonObject databaseOf(const Reply& r) {
    return r.json().value(QStringLiteral("database")).toObject();
}

// The links /healthz names, each with whether it is up.
QHash<QString, bool> linksOf(const Reply& r) {
    QHash<QString, bool> links;
    for (const QJsonValue& v : databaseOf(r).value(QStringLiteral("links")).toArray())
        links.insert(v.toObject().value(QStringLiteral("role")).toString(),
                     v.toObject().value(QStringLiteral("up")).toBool());
    return links;
}

const char kWebPassword[] = "Web-Pass-1";

// The roles /healthz must name; the silent-database test requires the named set to equal this one
// exactly.
const QSet<QString> kServiceLinks{QStringLiteral("main"), QStringLiteral("order writer"),
                                  QStringLiteral("spooler")};

// All three roles must be up (a missing role counts as down), the HTTP status must be 200, the
// overall status "ok" and the database marked up.
bool allServiceLinksUp(const Reply& r) {
    const QHash<QString, bool> links = linksOf(r);
    for (const QString& role : kServiceLinks)
        if (!links.value(role, false)) return false;
    return r.status == 200 && r.json().value(QStringLiteral("status")).toString() == QLatin1String("ok") &&
           databaseOf(r).value(QStringLiteral("up")).toBool();
}

// A server on a PostgreSQL shop with its web console, whose /healthz tells
// the database's state as the service's own links found it.
class HealthLinks : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a PostgreSQL that the test can stop and start, the test is skipped rather than
        // failed.
        if (qEnvironmentVariable("TCPSRV_TEST_PG").isEmpty() || !PostgresControl::available())
            GTEST_SKIP() << "TCPSRV_TEST_PG and TCPSRV_TEST_PG_CTL are not set";
        // The port is chosen and written to the INI at set-up, before any test starts the server
        // that reads it.
        webPort_ = freePort();
        server_.setIni(QStringLiteral("PARAM"), QStringLiteral("WebPort"), QString::number(webPort_));
    }
    void TearDown() override {
        // Stops only a server that a test has started; a skipped test never starts one.
        if (server_.process().state() != QProcess::NotRunning) EXPECT_TRUE(server_.stop());
    }

    Reply health() { return get(webPort_, "/healthz"); }

    // The administrator's password set as an installer does, before start.
    void setWebPassword() {
        // Runs the binary's web-password command with the same config home as the server. The
        // password goes in on stdin with a newline, and stdin is then closed so the command sees
        // the end of its input.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), server_.configHome());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TCPSRV_BIN),
                {QStringLiteral("--home"), server_.home(), QStringLiteral("web-password")});
        ASSERT_TRUE(p.waitForStarted(10000));
        p.write(QByteArray(kWebPassword) + '\n');
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // A session on the console: its cookie.
    QByteArray logIn() {
        // A right password answers 303 with a Set-Cookie; the name=value part before the first
        // semicolon is returned, ready for a Cookie header.
        const Reply r = request(webPort_, "POST", "/login", QByteArray("password=") + kWebPassword);
        EXPECT_EQ(r.status, 303) << r.head.toStdString();
        static const QRegularExpression cookie(QStringLiteral("(?i)\r\nset-cookie: *([^;\r]+)"));
        return cookie.match(QString::fromLatin1(r.head)).captured(1).toLatin1();
    }

    // Waits until /healthz names the service's three links, all up.
    ::testing::AssertionResult allUp(int timeoutMs) {
        Reply last;
        // Polls /healthz until the check passes; last keeps the final reply, so a timeout reports
        // its status and body.
        if (QTest::qWaitFor([&] { return allServiceLinksUp(last = health()); }, timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << last.status << ' ' << last.text().toStdString();
    }

    ServerProcess server_;
    quint16 webPort_ = 0;
};

TEST_F(HealthLinks, DatabaseStoppedIsDownUntilItIsBackAndALinkReopened) {
    QString shop, why;
    // Points the server at a PostgreSQL shop made for this test; why holds the reason when that
    // fails.
    ASSERT_TRUE(useShopOn(server_, DbEngine::PostgreSQL, QStringLiteral("tcpsrv_health_links"), &shop, &why))
        << why.toStdString();
    ASSERT_NO_FATAL_FAILURE(setWebPassword());
    ASSERT_TRUE(server_.start());
    const QByteArray cookie = logIn();
    // All links must be up before the database goes away, so the later down state can only come
    // from the stop.
    ASSERT_TRUE(allUp(20000));

    // A terminal logged in on the service port; its orders are what make the service use, and
    // find, its links.
    Client pad;
    ASSERT_TRUE(pad.connectTo(server_.port()));
    ASSERT_TRUE(pad.login());

    PostgresControl pg;
    // An empty string from run is the success the test requires before it goes on.
    ASSERT_EQ(pg.run(QStringLiteral("stop -m fast")), QString());
    // An order finds the link lost; /healthz says so from then on, while
    // the database is still away.
    pad.send(oneDishOrder(QStringLiteral("A01"), 1, QStringLiteral("D00001")));
    Reply down;
    // Waits up to 30 s for a 503 with the database's up false; toBool(true) makes a missing field
    // count as up, so the check cannot pass without a real false.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            down = health();
            return down.status == 503 && !databaseOf(down).value(QStringLiteral("up")).toBool(true);
        },
        30000))
        << down.status << ' ' << down.text().toStdString();
    EXPECT_EQ(down.json().value(QStringLiteral("status")).toString(), QStringLiteral("down"));
    EXPECT_FALSE(databaseOf(down).value(QStringLiteral("error")).toString().isEmpty())
        << down.text().toStdString();
    // The link that met the loss says when and why.
    int lost = 0;
    // Every link listed must have one of the three roles; each one that is down must carry a valid
    // ISO "since" time and a non-empty error.
    for (const QJsonValue& v : databaseOf(down).value(QStringLiteral("links")).toArray()) {
        const QJsonObject link = v.toObject();
        EXPECT_TRUE(kServiceLinks.contains(link.value(QStringLiteral("role")).toString()))
            << down.text().toStdString();
        if (link.value(QStringLiteral("up")).toBool()) continue;
        ++lost;
        EXPECT_TRUE(
            QDateTime::fromString(link.value(QStringLiteral("since")).toString(), Qt::ISODate).isValid())
            << down.text().toStdString();
        EXPECT_FALSE(link.value(QStringLiteral("error")).toString().isEmpty()) << down.text().toStdString();
        // The password never shows.
        EXPECT_FALSE(down.text().contains(QStringLiteral("Password=tcpsrv"))) << down.text().toStdString();
    }
    EXPECT_GE(lost, 1) << down.text().toStdString();
    // At least one role's link gauge must read 0; the role may be any lower-case words and spaces.
    static const QRegularExpression linkDown(QStringLiteral("tcpsrv_db_link_up\\{role=\"[a-z ]+\"\\} 0\n"));
    const QString metrics = get(webPort_, "/metrics").text();
    EXPECT_TRUE(linkDown.match(metrics).hasMatch()) << metrics.toStdString();
    // The overview says so too, naming the link that was lost.
    const QString overview = get(webPort_, "/", cookie).text();
    EXPECT_TRUE(overview.contains(QStringLiteral("No link to the shop database."))) << overview.toStdString();
    EXPECT_TRUE(overview.contains(QStringLiteral("no link"))) << overview.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("<li>[a-z ]+: <span[^>]*>lost</span> since "))
                    .match(overview)
                    .hasMatch())
        << overview.toStdString();
    // Asked again while the database is still stopped: it answers, still down.
    const Reply again = health();
    EXPECT_EQ(again.status, 503) << again.text().toStdString();
    EXPECT_FALSE(databaseOf(again).value(QStringLiteral("up")).toBool(true));

    ASSERT_EQ(pg.run(QStringLiteral("start")), QString());
    // Orders reopen the links that found the database gone (each link tries
    // again at most once a second); then all are up.
    Reply last;
    bool up = false;
    // Orders 2 to 19 each get a new number, such as D00002 (arg with width 5, zero-padded). After
    // each answered order, /healthz gets 3 s to show all links up, which leaves time for links
    // that retry at most once a second.
    for (int order = 2; order < 20 && !up; ++order) {
        pad.send(oneDishOrder(QStringLiteral("A01"), 1,
                              QStringLiteral("D%1").arg(order, 5, 10, QLatin1Char('0'))));
        ASSERT_FALSE(pad.readReply(10000).isEmpty()) << "no answer to order " << order;
        up = QTest::qWaitFor([&] { return allServiceLinksUp(last = health()); }, 3000);
    }
    EXPECT_TRUE(up) << last.status << ' ' << last.text().toStdString();
    // Once healthy, the database object has no error field at all.
    EXPECT_FALSE(databaseOf(last).contains(QStringLiteral("error"))) << last.text().toStdString();
    const QString back = get(webPort_, "/", cookie).text();
    EXPECT_FALSE(back.contains(QStringLiteral("No link to the shop database."))) << back.toStdString();
    EXPECT_FALSE(back.contains(QStringLiteral(">lost<"))) << back.toStdString();
}

TEST_F(HealthLinks, AnswersWhileTheDatabaseTakesEverythingAndAnswersNothing) {
    QString shop, why;
    // The shop is made without a server here, so its connection string can be rewritten before
    // start.
    ASSERT_TRUE(freshPostgresShop(QStringLiteral("tcpsrv_health_hang"), &shop, &why)) << why.toStdString();
    static const QRegularExpression portOf(QStringLiteral("Port=(\\d+)"));
    // The database port is read from the Port= field; a string without one gives 0 and stops the
    // test.
    const int pgPort = portOf.match(shop).captured(1).toInt();
    ASSERT_GT(pgPort, 0) << shop.toStdString();
    SilentProxy proxy(pgPort);
    ASSERT_TRUE(proxy.start());
    QString throughProxy = shop;
    // The same connection string with the proxy's port is then written to both GCNT and GCNTMENU.
    throughProxy.replace(portOf, QStringLiteral("Port=%1").arg(proxy.port()));
    server_.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNT"), throughProxy);
    server_.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"), throughProxy);
    ASSERT_NO_FATAL_FAILURE(setWebPassword());
    ASSERT_TRUE(server_.start());
    const QByteArray cookie = logIn();
    ASSERT_TRUE(allUp(20000));
    Client pad;
    ASSERT_TRUE(pad.connectTo(server_.port()));
    ASSERT_TRUE(pad.login());

    // The operator has the overview open: the console's own link is made.
    ASSERT_EQ(get(webPort_, "/", cookie).status, 200);

    // While the proxy is held, the order below waits on a database that gives no answer; the web
    // endpoints are checked during that wait.
    proxy.hold();
    // An order whose statements now wait on a database that says nothing.
    pad.send(oneDishOrder(QStringLiteral("A02"), 2, QStringLiteral("D00001")));
    // The health check and the metrics still answer, from what is known.
    for (int i = 0; i < 3; ++i) {
        const Reply r = health();
        // Either status is accepted: what counts is that an answer comes at all and still names
        // the three links and a running service.
        ASSERT_TRUE(r.status == 200 || r.status == 503) << r.status;
        EXPECT_TRUE(r.json().contains(QStringLiteral("status"))) << r.text().toStdString();
        EXPECT_EQ(QSet<QString>(linksOf(r).keyBegin(), linksOf(r).keyEnd()), kServiceLinks)
            << r.text().toStdString();
        EXPECT_TRUE(
            r.json().value(QStringLiteral("service")).toObject().value(QStringLiteral("running")).toBool());
        const Reply overview = get(webPort_, "/", cookie);
        EXPECT_EQ(overview.status, 200);
        EXPECT_TRUE(overview.text().contains(QStringLiteral("id=\"db-state\"")))
            << overview.text().toStdString();
        const Reply metrics = get(webPort_, "/metrics");
        EXPECT_EQ(metrics.status, 200);
        EXPECT_TRUE(metrics.text().contains(QStringLiteral("tcpsrv_connections")))
            << metrics.text().toStdString();
    }

    // The database answers again: the order is stored and all is well.
    proxy.release();
    // After release, the held order's statements can finish, and the links must report up again
    // within 30 s.
    EXPECT_TRUE(allUp(30000));
    EXPECT_TRUE(server_.stop());
}

} // namespace
