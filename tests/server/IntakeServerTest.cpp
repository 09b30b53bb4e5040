#include "base/UserSettings.h"
#include "db/DbConnection.h"
#include "orders/IntakeJournal.h"
#include "support/ServerProcess.h"
#include "support/ShopDbTest.h"
#include "text/Big5.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

const QString kAck = QStringLiteral("QV35SELECT00000000");
const QString kRefused = QStringLiteral("QV35ORDERB12");

// An order of one dish ("D" and a number) at a table of its own ("T" and
// the same number), so no two tickets share an item and each dish names
// its order.
QString order(const QString& dish) {
    return oneDishOrder(QStringLiteral("T") + dish.mid(1), 5, dish);
}

int sizeFromEnvironment(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The messages of a reply read, split at ETX.
QStringList messages(const QByteArray& bytes) {
    QStringList out;
    for (const QByteArray& m : bytes.split('\x03'))
        if (!m.isEmpty()) out << fromBig5(m);
    return out;
}

QString errorLog(const ServerProcess& server) {
    return fromBig5(server.homeFile(QStringLiteral("tcpsrv.ERR")));
}

// A small filesystem of its own over a folder, holding what the folder
// held; gone again with the object (the folder's own files show again).
class SmallFilesystem {
public:
    SmallFilesystem(const QString& folder, const QString& size) : folder_(folder) {
        const QString copy = stash_.filePath(QStringLiteral("copy"));
        if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), folder, copy}) != 0) return;
        const QByteArray options = "size=" + size.toLatin1();
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0) {
            why_ = QString::fromLocal8Bit(strerror(errno));
            return;
        }
        mounted_ = QProcess::execute(QStringLiteral("cp"),
                                     {QStringLiteral("-a"), copy + QStringLiteral("/."), folder}) == 0;
    }
    ~SmallFilesystem() {
        if (!why_.isEmpty()) return;
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    QString why() const { return why_; }

    // Writes a file until the filesystem has no room left.
    bool fill(const QString& path) {
        QFile filler(path);
        if (!filler.open(QIODevice::WriteOnly)) return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        return true;
    }

private:
    QString folder_;
    QTemporaryDir stash_;
    bool mounted_ = false;
    QString why_;
};

// The dishes stored in the home's SQLite shop, in the order they were stored.
QStringList dishesInHome(const ServerProcess& server) {
    DbConnection db;
    OpError error;
    if (!db.open(QStringLiteral("Provider=SQLite;Data Source=") + server.home() + QStringLiteral("/shop.db"),
                 &error)) {
        ADD_FAILURE() << error.description.toStdString();
        return {};
    }
    DbResult rows = db.execute(QStringLiteral("SELECT ItemName FROM ORDERI ORDER BY RNo"));
    QStringList names;
    while (rows.next())
        names << rows.text(0);
    EXPECT_TRUE(rows.ok()) << rows.error().description.toStdString();
    return names;
}

// At least count messages from the pad, as they come (fewer when the time
// is up).
QStringList messagesRead(Client& pad, int count, int timeoutMs) {
    QStringList got;
    QTest::qWaitFor(
        [&] {
            got << messages(pad.readReply(100));
            return got.size() >= count;
        },
        timeoutMs);
    return got;
}

QString runCli(ServerProcess& server, const QStringList& arguments) {
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), server.configHome());
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(TCPSRV_BIN), QStringList{QStringLiteral("--home"), server.home()} + arguments);
    cli.waitForFinished(20000);
    return QString::fromUtf8(cli.readAllStandardOutput() + cli.readAllStandardError());
}

// A server (on the engine of the parameter) whose kitchen ticket goes to a
// file, and the shop database the test checks it in.
class IntakeServer : public ::testing::TestWithParam<DbEngine> {
protected:
    void SetUp() override {
        if (GetParam() == DbEngine::PostgreSQL && qEnvironmentVariable("TCPSRV_TEST_PG").isEmpty())
            GTEST_SKIP() << "TCPSRV_TEST_PG is not set";
        QString why;
        ASSERT_TRUE(useShopOn(server, GetParam(), QStringLiteral("tcpsrv_intake_pg"), &shop_, &why))
            << why.toStdString();
        server.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT1"),
                      QStringLiteral("file://") + ticketFile());
        UserSettings store(server.configHome() + QStringLiteral("/tcpsrv/user-settings.ini"));
        ASSERT_TRUE(store.save(QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("KPrinterType"),
                               QStringLiteral("LPT1")));
        ASSERT_TRUE(store.save(QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("KPrintList"),
                               QStringLiteral("Y")));
    }

    QString ticketFile() const { return server.home() + QStringLiteral("/LPT1.out"); }
    QByteArray tickets() const { return readFile(ticketFile()); }

    // How many ORDERI rows each dish has.
    QHash<QString, int> storedDishes() { return test::storedDishes(shop_); }

    ServerProcess server;
    QString shop_;
};

// Pads stream orders, each followed by an echo that comes back once the
// pad's order was handled; the server is killed outright at a random moment,
// just after a round of acknowledgements, and started again on the same
// home. Every order a pad was told of (and not told failed) is stored once
// and its ticket printed once; one it was not told of is stored at most once.
TEST_P(IntakeServer, AcknowledgedOrdersOutliveKillsOnceEach) {
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(seed);
    QRandomGenerator random(seed);
    // A longer run (the goal is 20 kills with 8 pads) takes its size from the environment.
    const int kPads = sizeFromEnvironment("TCPSRV_TEST_INTAKE_PADS", 4);
    const int kKills = sizeFromEnvironment("TCPSRV_TEST_INTAKE_KILLS", 3);
    QStringList acknowledged, unanswered;
    int dishes = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        ASSERT_TRUE(server.start()) << server.output().toStdString() << server.errors().toStdString();
        std::vector<std::unique_ptr<Client>> pads;
        for (int p = 0; p < kPads; ++p) {
            pads.push_back(std::make_unique<Client>());
            ASSERT_TRUE(pads.back()->connectTo(server.port()) && pads.back()->login());
        }
        const int rounds = static_cast<int>(random.bounded(1, 5));
        for (int round = 0; round <= rounds; ++round) {
            const bool last = round == rounds;
            QStringList dish;
            for (auto& pad : pads) {
                dish << QStringLiteral("D%1").arg(++dishes, 5, 10, QLatin1Char('0'));
                pad->send(order(dish.back()));
                if (!last) pad->send(QStringLiteral("QV35ECHOSV00"));
            }
            for (int p = 0; p < kPads; ++p) {
                bool acked = false, refused = false, echoed = false;
                while (!(last ? acked : echoed)) {
                    const QByteArray bytes = pads[p]->readReply(20000);
                    ASSERT_FALSE(bytes.isEmpty()) << "no answer for " << dish[p].toStdString();
                    for (const QString& m : messages(bytes)) {
                        acked = acked || m == kAck;
                        refused = refused || m.startsWith(kRefused);
                        echoed = echoed || m.startsWith(QStringLiteral("QV35ECHOSV"));
                    }
                }
                EXPECT_FALSE(refused) << dish[p].toStdString();
                (acked && !refused ? acknowledged : unanswered) << dish[p];
            }
        }
        // Stores of the last round are most likely still queued.
        server.process().kill();
        ASSERT_TRUE(server.process().waitForFinished(10000));
    }
    // The start of service says what it replayed.
    const int saidBefore = static_cast<int>(server.output().count(QStringLiteral("requests replayed")));
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    EXPECT_TRUE(server.waitForOutput(QStringLiteral("requests replayed"), saidBefore + 1));

    const QHash<QString, int> stored = storedDishes();
    for (const QString& dish : acknowledged)
        EXPECT_EQ(stored.value(dish), 1) << dish.toStdString();
    for (const QString& dish : unanswered)
        EXPECT_LE(stored.value(dish), 1) << dish.toStdString();

    // Every stored order's ticket comes out; only a ticket being written
    // when the server died may come out again. One printer writes one ticket
    // at a time, so each kill repeats at most one (the same ticket may be
    // caught again by the next kill while it comes out again).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QByteArray printed = tickets();
            for (const QString& dish : acknowledged)
                if (!printed.contains(toBig5(dish))) return false;
            return true;
        },
        30000));
    const QByteArray printed = tickets();
    qsizetype repeated = 0;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        const qsizetype times = printed.count(toBig5(it.key()));
        EXPECT_GE(times, 1) << it.key().toStdString();
        repeated += std::max<qsizetype>(0, times - 1);
    }
    EXPECT_LE(repeated, kKills);
    EXPECT_EQ(runCli(server, {QStringLiteral("intake")}),
              QStringLiteral("every request of the intake journal is stored\n"));
    EXPECT_TRUE(server.stop());
}

// The server dies right after the shop database committed an order and
// before the journal heard of it: the start of service finds the order
// already stored and only settles the journal.
TEST_P(IntakeServer, ACrashBetweenTheCommitAndTheJournalStoresNothingTwice) {
    server.setEnv(QStringLiteral("TCPSRV_TEST_KILL_AFTER_STORES"), QStringLiteral("1"));
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    Client pad;
    ASSERT_TRUE(pad.connectTo(server.port()) && pad.login());
    pad.send(order(QStringLiteral("D00001")));
    EXPECT_EQ(messages(pad.readReply(10000)).value(0), kAck);
    ASSERT_TRUE(server.process().waitForFinished(20000));
    EXPECT_EQ(server.process().exitStatus(), QProcess::CrashExit);
    const QString waiting = runCli(server, {QStringLiteral("intake")});
    EXPECT_TRUE(waiting.contains(QStringLiteral("  received  ORDERB  table T00001")))
        << waiting.toStdString();

    server.unsetEnv(QStringLiteral("TCPSRV_TEST_KILL_AFTER_STORES"));
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    EXPECT_TRUE(server.waitForOutput(
        QStringLiteral("intake journal: 0 requests replayed, 1 already stored, 0 failed")))
        << server.output().toStdString();
    EXPECT_EQ(storedDishes().value(QStringLiteral("D00001")), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tickets().contains(toBig5(QStringLiteral("D00001"))); }, 20000));
    EXPECT_EQ(tickets().count(toBig5(QStringLiteral("D00001"))), 1);
    const QString all = runCli(server, {QStringLiteral("intake"), QStringLiteral("--all")});
    EXPECT_TRUE(all.contains(QStringLiteral("  stored  ORDERB  table T00001  from 127.0.0.1 slot")))
        << all.toStdString();
    EXPECT_TRUE(server.stop());
}

// The shop database is held by another program, so the order fails; the
// server dies the moment its failure reply has left. The pad heard that it
// failed, so the next start must not store it.
TEST_P(IntakeServer, AFailureToldIsNeverStoredAfterARestart) {
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("SqlTimeoutSeconds"), QStringLiteral("2"));
    server.setEnv(QStringLiteral("TCPSRV_TEST_KILL_AFTER_FAILURE_REPLY"), QStringLiteral("1"));
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    Client pad;
    ASSERT_TRUE(pad.connectTo(server.port()) && pad.login());
    {
        DbConnection holder;
        OpError error;
        ASSERT_TRUE(holder.open(shop_, &error)) << error.description.toStdString();
        const QString hold = GetParam() == DbEngine::PostgreSQL
                                 ? QStringLiteral("LOCK TABLE ORDERH IN ACCESS EXCLUSIVE MODE")
                                 : QStringLiteral("UPDATE ORDERH SET OrderPID = OrderPID WHERE 1 = 0");
        ASSERT_TRUE(holder.beginTrans(&error)) << error.description.toStdString();
        ASSERT_TRUE(holder.execute(hold).ok());
        pad.send(order(QStringLiteral("D00001")));
        const QStringList got = messagesRead(pad, 2, 30000);
        ASSERT_EQ(got.size(), 2) << got.join(u'|').toStdString();
        EXPECT_EQ(got, (QStringList{kAck, QStringLiteral("QV35ORDERB12000000")}));
        ASSERT_TRUE(server.process().waitForFinished(20000));
        EXPECT_EQ(server.process().exitStatus(), QProcess::CrashExit);
        holder.rollbackTrans(&error);
    }
    const QString journal = runCli(server, {QStringLiteral("intake")});
    EXPECT_TRUE(journal.contains(QStringLiteral("  failed  ORDERB  table T00001"))) << journal.toStdString();

    server.unsetEnv(QStringLiteral("TCPSRV_TEST_KILL_AFTER_FAILURE_REPLY"));
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    EXPECT_TRUE(server.waitForOutput(QStringLiteral("intake journal: 0 requests replayed")))
        << server.output().toStdString();
    EXPECT_EQ(storedDishes().value(QStringLiteral("D00001")), 0);
    EXPECT_TRUE(server.stop());
    EXPECT_FALSE(tickets().contains(toBig5(QStringLiteral("D00001"))));
}

INSTANTIATE_TEST_SUITE_P(Engines, IntakeServer, ::testing::Values(DbEngine::SQLite, DbEngine::PostgreSQL),
                         engineName);

// Requests kept long ago (a server that stayed down over night) are not
// stored by the start of service: the waiter has likely entered them again.
// They wait for the operator, who stores or drops each.
TEST(IntakeJournalServer, OldRequestsWaitForTheOperator) {
    ServerProcess server;
    const QString ticketFile = server.home() + QStringLiteral("/LPT1.out");
    server.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT1"), QStringLiteral("file://") + ticketFile);
    UserSettings store(server.configHome() + QStringLiteral("/tcpsrv/user-settings.ini"));
    ASSERT_TRUE(store.save(QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("KPrinterType"),
                           QStringLiteral("LPT1")));
    ASSERT_TRUE(store.save(QStringLiteral("ZE3"), QStringLiteral("KP"), QStringLiteral("KPrintList"),
                           QStringLiteral("Y")));
    // Yesterday's business day is still open (a midnight in the middle of
    // the test moves nothing).
    const QDateTime now = QDateTime::currentDateTime();
    {
        DbConnection shop;
        OpError error;
        ASSERT_TRUE(shop.open(QStringLiteral("Provider=SQLite;Data Source=") + server.home() +
                                  QStringLiteral("/shop.db"),
                              &error));
        ASSERT_TRUE(shop.execute(QStringLiteral("DELETE FROM xxPARAM WHERE ParamID = 'OPDATE'")).ok());
        ASSERT_TRUE(shop.execute(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamName, ParamValue) "
                                                "VALUES ('OPDATE', 'd', '%1')")
                                     .arg(now.date().addDays(-1).toString(QStringLiteral("yyyy/MM/dd"))))
                        .ok());
    }
    QStringList ids;
    {
        IntakeJournal journal(server.home() + QStringLiteral("/intake.db"));
        ASSERT_TRUE(journal.open());
        const auto request = [](const QString& dish, const QDateTime& when) {
            return IntakeRequest{when, QStringLiteral("10.0.0.9"), 2, QStringLiteral("ORDERB"), order(dish)};
        };
        const Expected<QStringList> kept =
            journal.append({request(QStringLiteral("D00001"), now.addSecs(-3 * 3600)),
                            request(QStringLiteral("D00002"), now.addDays(-2)),
                            request(QStringLiteral("D00003"), now.addSecs(-60))});
        ASSERT_TRUE(kept);
        ids = *kept;
    }
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    EXPECT_TRUE(server.waitForOutput(QStringLiteral(
        "intake journal: 1 requests replayed, 0 already stored, 0 failed, 2 held for the operator")))
        << server.output().toStdString();
    const QString errors = errorLog(server);
    EXPECT_TRUE(errors.contains(QStringLiteral("2 requests too old")) && errors.contains(ids[0]) &&
                errors.contains(ids[1]) && errors.contains(QStringLiteral("table T00001 received")))
        << errors.toStdString();
    const QString listed = runCli(server, {QStringLiteral("intake")});
    EXPECT_TRUE(listed.contains(ids[0] + u' ') &&
                listed.contains(QStringLiteral("  held  ORDERB  table T00002")))
        << listed.toStdString();

    const QString stored = runCli(server, {QStringLiteral("intake"), QStringLiteral("store"), ids[0]});
    // Each says what it did and writes its activity line.
    EXPECT_TRUE(stored.contains(QStringLiteral("[INTAKE] intake ") + ids[0] +
                                QStringLiteral(" stored by the operator: ORDERB table T00001")))
        << stored.toStdString();
    const QString dropped = runCli(server, {QStringLiteral("intake"), QStringLiteral("drop"), ids[1]});
    EXPECT_TRUE(dropped.startsWith(ids[1] + QStringLiteral(" dropped\n")) &&
                dropped.contains(QStringLiteral("[INTAKE] intake ") + ids[1] +
                                 QStringLiteral(" dropped by the operator: ORDERB table T00002")))
        << dropped.toStdString();
    // Each is settled once: neither verb takes a request that is no longer held.
    for (const QString& verb : {QStringLiteral("store"), QStringLiteral("drop")})
        EXPECT_TRUE(
            runCli(server, {QStringLiteral("intake"), verb, ids[0]}).contains(QStringLiteral("not held")));
    EXPECT_TRUE(runCli(server, {QStringLiteral("intake"), QStringLiteral("store"), ids[2]})
                    .contains(QStringLiteral("is stored, not held")));

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return readFile(ticketFile).contains(toBig5(QStringLiteral("D00001"))); }, 20000));
    EXPECT_EQ(dishesInHome(server), (QStringList{QStringLiteral("D00003"), QStringLiteral("D00001")}));
    EXPECT_TRUE(server.stop());
    EXPECT_EQ(readFile(ticketFile).count(toBig5(QStringLiteral("D00001"))), 1);
}

// A journal that cannot be written keeps the service from starting: no
// order would be taken that could not be kept.
TEST(IntakeJournalServer, AJournalOnAReadOnlyFolderRefusesTheStartOfService) {
    ServerProcess server;
    const QString home = server.home();
    // The files the server writes besides the journal are there already.
    for (const char* name : {"tcpsrv.lock", "tcpsrv.LOG", "tcpsrv.ERR"}) {
        QFile file(home + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(home).mkpath(QStringLiteral("LOG")));
    ASSERT_TRUE(QFile::setPermissions(home, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // root writes anywhere; without that capability it meets the mode like anyone.
    if (geteuid() == 0)
        server.setLauncher({QStringLiteral("setpriv"),
                            QStringLiteral("--bounding-set=-dac_override,-dac_read_search"),
                            QStringLiteral("--inh-caps=-dac_override,-dac_read_search")});
    ASSERT_TRUE(server.launch());
    const bool refused = server.waitForError(QStringLiteral("訂單暫存檔無法使用"), 20000);
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, server.port());
    const bool listening = probe.waitForConnected(1000);
    QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(refused) << server.errors().toStdString() << server.output().toStdString();
    EXPECT_FALSE(listening);
    // Without a window to start it again, the process ends with a failure.
    ASSERT_TRUE(server.process().waitForFinished(20000));
    EXPECT_EQ(server.process().exitCode(), 1);
}

// The journal stops taking writes while the server runs: the pad hears at
// once that its order failed, and the order is not stored; once the journal
// takes writes again orders go through.
TEST(IntakeJournalServer, AJournalThatCannotBeWrittenFailsTheRequestAtOnce) {
    ServerProcess server;
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    Client pad;
    ASSERT_TRUE(pad.connectTo(server.port()) && pad.login());
    {
        QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
        lock.setDatabaseName(server.home() + QStringLiteral("/intake.db"));
        ASSERT_TRUE(lock.open());
        QSqlQuery q(lock);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        pad.send(order(QStringLiteral("D00001")));
        const QStringList got = messagesRead(pad, 2, 20000);
        ASSERT_EQ(got.size(), 2) << got.join(u'|').toStdString();
        EXPECT_EQ(got, (QStringList{kAck, QStringLiteral("QV35ORDERB12000000")}));
        ASSERT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lock"));
    pad.send(order(QStringLiteral("D00002")));
    pad.send(QStringLiteral("QV35ECHOSV00"));
    QStringList got;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            got << messages(pad.readReply(100));
            return !got.isEmpty() && got.last().startsWith(QStringLiteral("QV35ECHOSV"));
        },
        20000));
    EXPECT_EQ(got.first(), kAck);
    EXPECT_EQ(got.size(), 2) << got.join(u'|').toStdString();
    EXPECT_EQ(dishesInHome(server), QStringList{QStringLiteral("D00002")});
    EXPECT_TRUE(errorLog(server).contains(QStringLiteral("1 requests not kept")))
        << errorLog(server).toStdString();
    EXPECT_TRUE(server.stop());
}

} // namespace

namespace {

struct WebReply {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// One request to the web console, on a connection of its own.
WebReply web(quint16 port, const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
             const QByteArray& cookie = {}) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return {};
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!cookie.isEmpty()) request += "Cookie: " + cookie + "\r\n";
    if (!body.isEmpty())
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n";
    socket.write(request + "\r\n" + body);
    // The head, then as many bytes as it announces.
    QByteArray raw;
    qsizetype headEnd = -1;
    qsizetype length = -1;
    while (headEnd < 0 || raw.size() - headEnd - 4 < length) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(10000)) return {};
        raw += socket.readAll();
        if (headEnd >= 0 || (headEnd = raw.indexOf("\r\n\r\n")) < 0) continue;
        static const QRegularExpression contentLength(QStringLiteral("\r\ncontent-length: *(\\d+)"),
                                                      QRegularExpression::CaseInsensitiveOption);
        length = contentLength.match(QString::fromLatin1(raw.left(headEnd + 2))).captured(1).toLongLong();
    }
    return {raw.left(raw.indexOf("\r\n")).split(' ').value(1).toInt(), raw.left(headEnd),
            raw.mid(headEnd + 4, length)};
}

// The web console's /healthz: its status code and its JSON.
std::pair<int, QJsonObject> health(quint16 port) {
    const WebReply reply = web(port, "GET", "/healthz");
    return {reply.status, QJsonDocument::fromJson(reply.body).object()};
}

// The overview page of a logged-in operator.
QString overview(quint16 port, const QString& password) {
    const WebReply login = web(port, "POST", "/login", "password=" + QUrl::toPercentEncoding(password));
    static const QRegularExpression session(QStringLiteral("\r\nset-cookie: *([^;\r]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QByteArray cookie = session.match(QString::fromLatin1(login.head)).captured(1).toLatin1();
    return QString::fromUtf8(web(port, "GET", "/", {}, cookie).body);
}

// The home's filesystem fills up while a pad orders: the order the journal
// cannot keep is refused at once and never stored; once there is room again
// orders are taken without a restart. The operator hears of the disk at once
// (one loud entry, /healthz degraded), and the error log gets what was
// written while it had no room.
TEST(IntakeJournalServer, AFullDiskRefusesOrdersUntilThereIsRoomAgain) {
    ServerProcess server;
    const quint16 webPort = freePort();
    server.setIni(QStringLiteral("PARAM"), QStringLiteral("WebPort"), QString::number(webPort));
    const QString webPassword = QStringLiteral("Disk-Pass-1");
    QProcess setPassword;
    setPassword.start(QStringLiteral(TCPSRV_BIN),
                      {QStringLiteral("--home"), server.home(), QStringLiteral("web-password")});
    setPassword.write(webPassword.toUtf8() + '\n');
    setPassword.closeWriteChannel();
    ASSERT_TRUE(setPassword.waitForFinished(30000) && setPassword.exitCode() == 0)
        << setPassword.readAllStandardError().toStdString();
    // CI runs as root: a filesystem of the test's own is always at hand.
    SmallFilesystem disk(server.home(), QStringLiteral("16m"));
    ASSERT_TRUE(disk.mounted()) << "cannot mount a small filesystem: " << disk.why().toStdString();
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    Client pad;
    ASSERT_TRUE(pad.connectTo(server.port()) && pad.login());
    const auto orderAndEcho = [&](const QString& dish) {
        pad.send(order(dish));
        pad.send(QStringLiteral("QV35ECHOSV00"));
        QStringList got;
        const bool answered = QTest::qWaitFor(
            [&] {
                got << messages(pad.readReply(100));
                return !got.isEmpty() && got.last().startsWith(QStringLiteral("QV35ECHOSV"));
            },
            30000);
        EXPECT_TRUE(answered) << dish.toStdString() << ": " << got.join(u'|').toStdString();
        got.removeLast();
        return got;
    };
    EXPECT_EQ(orderAndEcho(QStringLiteral("D00001")), QStringList{kAck});

    EXPECT_EQ(health(webPort).second.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));

    const QString filler = server.home() + QStringLiteral("/filler");
    ASSERT_TRUE(disk.fill(filler));
    EXPECT_EQ(orderAndEcho(QStringLiteral("D00002")),
              (QStringList{kAck, QStringLiteral("QV35ORDERB12000000")}));
    EXPECT_EQ(orderAndEcho(QStringLiteral("D00004")),
              (QStringList{kAck, QStringLiteral("QV35ORDERB12000000")}));
    const auto [fullStatus, full] = health(webPort);
    EXPECT_EQ(fullStatus, 503);
    EXPECT_EQ(full.value(QStringLiteral("status")).toString(), QStringLiteral("degraded"));
    const QJsonObject fullDisk = full.value(QStringLiteral("disk")).toObject();
    EXPECT_TRUE(fullDisk.value(QStringLiteral("full")).toBool());
    EXPECT_TRUE(fullDisk.value(QStringLiteral("error")).toString().contains(QStringLiteral("intake.db")))
        << QJsonDocument(full).toJson().toStdString();
    // Two refused orders, one loud entry: it names the disk.
    ASSERT_TRUE(server.waitForError(QStringLiteral("the home's disk is full")));
    EXPECT_EQ(server.errors().count(QStringLiteral("處理程序: (")), 1) << server.errors().toStdString();
    const QString diskAlert = QStringLiteral("disk is full since");
    EXPECT_TRUE(overview(webPort, webPassword).contains(diskAlert));
    // The error log is new, and no page is left for it: its entries wait.
    EXPECT_FALSE(errorLog(server).contains(QStringLiteral("the home's disk is full")));

    ASSERT_TRUE(QFile::remove(filler));
    EXPECT_EQ(orderAndEcho(QStringLiteral("D00003")), QStringList{kAck});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return health(webPort).second.value(QStringLiteral("status")) == QStringLiteral("ok"); },
        10000));
    EXPECT_TRUE(server.waitForOutput(QStringLiteral("the home's disk takes writes again")));
    const QString after = overview(webPort, webPassword);
    EXPECT_TRUE(after.contains(QStringLiteral("Overview")) && !after.contains(diskAlert))
        << after.toStdString();
    // What was written while the disk had no room is in the error log, in
    // the order it was made.
    const QString errors = errorLog(server);
    const qsizetype told = errors.indexOf(QStringLiteral("the home's disk is full"));
    EXPECT_GE(told, 0) << errors.toStdString();
    EXPECT_GT(errors.indexOf(QStringLiteral("1 requests not kept"), told), told) << errors.toStdString();

    EXPECT_EQ(dishesInHome(server), (QStringList{QStringLiteral("D00001"), QStringLiteral("D00003")}));
    EXPECT_TRUE(server.stop());
}

} // namespace
