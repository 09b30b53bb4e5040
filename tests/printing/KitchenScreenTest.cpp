/*
 * Tests how kitchen tickets made for a port that leads to a screen become cards on that station's
 * screens, and how they fall back to paper. Plain tests pin the station name taken from a port
 * target, the per-station count of connected screens, and the striking of returned dishes on open
 * cards. The fixture maps LPT2 to station grill and LPT3, its backup, to a file, and puts the
 * order in a red area. Its tests drive the job table's screen queries, a spooler that holds
 * tickets while a screen is connected, the server binary's jobs command, and the move to the
 * backup once no screen has been there for the fallback time.
 */
#include "base/Ini.h"
#include "db/PrintJobTable.h"
#include "db/ScreenCardTable.h"
#include "printing/EscPosBytes.h"
#include "printing/RawPrintDbTest.h"
#include "printing/forms/ReceiptPrinter.h"
#include "printing/forms/ScreenCard.h"
#include "printing/spool/ScreenStations.h"
#include "printing/spool/TicketMarks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

// Order time of the tickets; the card shows it without seconds, as 12:30.
const QString kTime = QStringLiteral("12:30:15");
const QString kScreenPort = QStringLiteral("LPT2");

// The scheme matches in any letter case and the name is lowercased, with outer blanks and a
// trailing slash dropped; a name that is empty or holds a blank, underscore or slash, and any
// other scheme, give an empty station.
TEST(ScreenStations, StationOfAPortTarget) {
    const struct {
        const char* target;
        const char* station;
    } cases[] = {
        {"screen://grill", "grill"},  {"SCREEN://Grill-2/", "grill-2"},
        {" screen://bar ", "bar"},    {"screen://", ""},
        {"screen://a b", ""},         {"screen://a_b", ""},
        {"screen://a/b", ""},         {"file:///tmp/screen", ""},
        {"tcp://127.0.0.1:9100", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(screenStationOfTarget(QString::fromUtf8(c.target)), QString::fromUtf8(c.station))
            << c.target;
}

// Screens are counted per station in any letter case, and the time without one runs from the
// moment the last one left.
TEST(ScreenStations, TimeWithoutAScreenCountsFromTheLastOneLeaving) {
    ScreenPresence presence;
    const QDateTime now = QDateTime::currentDateTime();
    // With none ever connected, asking 40 s ahead gives at least 39 s, so the clock runs from no
    // later than about when the object was made.
    EXPECT_GE(presence.secondsWithoutScreen(QStringLiteral("grill"), now.addSecs(40)), 39.0) << "none ever";
    presence.screenConnected(QStringLiteral("grill"));
    presence.screenConnected(QStringLiteral("GRILL"));
    EXPECT_EQ(presence.screensOf(QStringLiteral("grill")), 2);
    EXPECT_EQ(presence.secondsWithoutScreen(QStringLiteral("grill"), now.addSecs(100)), 0);
    presence.screenDisconnected(QStringLiteral("grill"));
    EXPECT_EQ(presence.secondsWithoutScreen(QStringLiteral("grill"), now.addSecs(100)), 0) << "one is left";
    presence.screenDisconnected(QStringLiteral("grill"));
    // The last one has left: 30 s ahead gives about 30, with one second either way for the time
    // between the two clock readings.
    const double without =
        presence.secondsWithoutScreen(QStringLiteral("grill"), QDateTime::currentDateTime().addSecs(30));
    EXPECT_GE(without, 29.0);
    EXPECT_LE(without, 31.0);
}

// A line of an order: priceCap holds the size, itemType the add-on mark such as "AN", and a
// negative qty a return.
OrderItem item(const QString& name, double qty, const QString& type = {}, const QString& size = {}) {
    OrderItem i;
    i.itemName = name;
    i.qty = qty;
    i.itemType = type;
    i.priceCap = size;
    return i;
}

// Card text for order A05-1 built from the items alone, every other header field left as
// constructed.
QString card(const QList<OrderItem>& items) {
    ScreenCardInput input;
    input.header.orderPID = QStringLiteral("A05-1");
    input.items = items;
    return screenCardText(input);
}

TEST(ScreenCard, AReturnStrikesTheOldestOpenLineOfTheSameDish) {
    const QString first =
        card({item(QStringLiteral("牛肉麵"), 2, {}, QStringLiteral("大")),
              item(QStringLiteral("加蛋"), 1, QStringLiteral("AN")), item(QStringLiteral("紅茶"), 1)});
    const QString second =
        card({item(QStringLiteral("牛肉麵"), 1, {}, QStringLiteral("大")), item(QStringLiteral("紅茶"), 1)});
    const struct {
        const char* what;
        QList<OrderItem> returned;
        QStringList struck; // of the first and second card
    } cases[] = {
        {"same dish and size", {item(QStringLiteral("牛肉麵"), -1, {}, QStringLiteral("大"))}, {"0,2", ""}},
        {"another size strikes nothing",
         {item(QStringLiteral("牛肉麵"), -1, {}, QStringLiteral("小"))},
         {"2", ""}},
        {"a line already struck passes to the next card", {item(QStringLiteral("紅茶"), -1)}, {"2", "1"}},
        {"two returns, two lines",
         {item(QStringLiteral("牛肉麵"), -1, {}, QStringLiteral("大")),
          item(QStringLiteral("牛肉麵"), -1, {}, QStringLiteral("大"))},
         {"0,2", "0"}},
        {"an add-on by its type", {item(QStringLiteral("加蛋"), -1, QStringLiteral("AN"))}, {"1,2", ""}},
        {"ordered items strike nothing",
         {item(QStringLiteral("牛肉麵"), 1, {}, QStringLiteral("大"))},
         {"2", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strikeReturnedLines({{first, QStringLiteral("2")}, {second, QString()}}, c.returned),
                  c.struck)
            << c.what;
}

// A port that leads to a screen, its backup LPT3 a file.
class KitchenScreenTest : public RawPrintDbTest {
protected:
    // The screen port is mapped to grill before any spooler starts, because startSpooler reads the
    // screens from this INI; area 7 with remark RED is the area the card later reports as red.
    void SetUp() override {
        RawPrintDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        spooler.reset(); // the fixture's knows no screens
        WriteIni(processSettings().IniFile, QStringLiteral("PORTS"), kScreenPort,
                 QStringLiteral("screen://grill"));
        WriteIni(processSettings().IniFile, QStringLiteral("PORTS"), QStringLiteral("LPT3"),
                 QStringLiteral("file://") + path(QStringLiteral("lpt3.bin")));
        ASSERT_TRUE(shop.main
                        .execute(QStringLiteral(
                            "INSERT INTO TBLAREA (AreaNo, AreaName, Remark) VALUES (7, 'VIP', 'RED')"))
                        .ok());
        HeaderRow header;
        header.areaNo = 7;
        addHeader(header);
    }

    // The shared presence is handed over, so the screens the test connects are the ones the
    // spooler sees; fallbackSeconds is how long grill may go without a screen before its unshown
    // tickets move to LPT3.
    void startSpooler(double fallbackSeconds) {
        PrintSpooler::Settings s;
        s.connectionString = connectionString();
        s.serverId = localPrintServerId();
        s.pollMs = 50;
        s.backups = BackupChains({{kScreenPort, QStringLiteral("LPT3")}});
        s.screens = screenPortsOf(processSettings().IniFile);
        s.screenFallbackSeconds = fallbackSeconds;
        s.presence = presence;
        spooler = std::make_unique<PrintSpooler>(s);
        spooler->start();
    }

    // Prints one PK kitchen ticket of order A05-1 to the screen port and returns the job it made;
    // the tests pass the order time they gave the items just added.
    qint64 ticket(const QString& orderTime = kTime) {
        EXPECT_TRUE(reported(form.TM_LPTKPort(QStringLiteral("A05-1"), orderTime, QStringLiteral("PK"),
                                              kScreenPort, QStringLiteral("Y"), QStringLiteral("N"))));
        return form.lastJobId();
    }

    // Open cards: those of this server's jobs on the screen port that are still queued or shown.
    QList<ScreenCardRow> openCards() {
        QList<ScreenCardRow> cards;
        OpError error;
        EXPECT_TRUE(listScreenCards(shop.main, localPrintServerId(), {kScreenPort},
                                    {PrintJobState::Queued, PrintJobState::Shown}, &cards, &error))
            << error.description.toStdString();
        return cards;
    }

    // A screen job with its card, stored as the forms store one, then put in the state.
    qint64 screenJob(const QString& printer, const QString& state,
                     const QString& serverId = localPrintServerId()) {
        PrintJob job;
        job.printer = printer;
        job.kind = PrintJobKind::KitchenTicket;
        job.serverId = serverId;
        OpError error;
        EXPECT_TRUE(insertPrintJob(shop.main, job, &error)) << error.description.toStdString();
        EXPECT_TRUE(
            insertScreenCard(shop.main, job.id, QStringLiteral("grill"), QStringLiteral("{}"), &error))
            << error.description.toStdString();
        run(QStringLiteral("UPDATE PRINTJOB SET JobState = '%1' WHERE JobID = %2").arg(state).arg(job.id));
        return job.id;
    }

    std::shared_ptr<ScreenPresence> presence = std::make_shared<ScreenPresence>();
    ReceiptPrinter form{shop.main, day, queue};
};

// A bump needs all three: the card shown, its printer among the station's ports in any letter
// case, and the job this server's.
TEST_P(KitchenScreenTest, ABumpTakesOnlyAShownCardOfTheStationsPortsAndThisServer) {
    const struct {
        const char* what;
        QString printer;
        QString state;
        QString serverId;
        bool bumped;
    } cases[] = {
        {"shown on the station's port", kScreenPort, PrintJobState::Shown, localPrintServerId(), true},
        {"its port in another letter case", kScreenPort.toLower(), PrintJobState::Shown, localPrintServerId(),
         true},
        {"not shown yet", kScreenPort, PrintJobState::Queued, localPrintServerId(), false},
        {"bumped already", kScreenPort, PrintJobState::Done, localPrintServerId(), false},
        {"another station's", QStringLiteral("LPT4"), PrintJobState::Shown, localPrintServerId(), false},
        {"another server's", kScreenPort, PrintJobState::Shown, QStringLiteral("other-till"), false},
    };
    // Ninety seconds back, so a delivered time equal to it in whole seconds can only have come
    // from the bump.
    const QDateTime when = QDateTime::currentDateTime().addSecs(-90);
    for (const auto& c : cases) {
        const qint64 id = screenJob(c.printer, c.state, c.serverId);
        const PrintJob before = job(id);
        // Preset to the opposite of the expected answer, so a call that never writes it fails the
        // check.
        bool bumped = !c.bumped;
        OpError error;
        ASSERT_TRUE(
            bumpShownScreenJob(shop.main, localPrintServerId(), {kScreenPort}, id, when, &bumped, &error))
            << c.what << ": " << error.description.toStdString();
        EXPECT_EQ(bumped, c.bumped) << c.what;
        const PrintJob after = job(id);
        // A refused bump leaves both the state and the delivered time as they were.
        EXPECT_EQ(after.state, c.bumped ? PrintJobState::Done : c.state) << c.what;
        EXPECT_EQ(after.delivered.toSecsSinceEpoch(),
                  c.bumped ? when.toSecsSinceEpoch() : before.delivered.toSecsSinceEpoch())
            << c.what;
    }
}

// The Done job, the LPT4 job and the other server's job are never open here, while the lowercase
// port still counts; the four open ones come up in the order they are made.
TEST_P(KitchenScreenTest, TheOldestOpenCardsComeUpToTheLimitAndTheRestAreCounted) {
    screenJob(kScreenPort, PrintJobState::Done);
    const QList<qint64> open{screenJob(kScreenPort, PrintJobState::Shown),
                             screenJob(kScreenPort, PrintJobState::Queued),
                             screenJob(kScreenPort.toLower(), PrintJobState::Queued),
                             screenJob(kScreenPort, PrintJobState::Shown)};
    screenJob(QStringLiteral("LPT4"), PrintJobState::Queued);
    screenJob(kScreenPort, PrintJobState::Queued, QStringLiteral("other-till"));
    // With limit 1 only the first comes up and 3 are counted waiting; with 10 all four come and
    // none waits.
    for (const int limit : {1, 3, 4, 10}) {
        QList<ScreenCardRow> cards;
        int waiting = -1;
        OpError error;
        ASSERT_TRUE(oldestOpenScreenCards(shop.main, localPrintServerId(), {kScreenPort}, limit, &cards,
                                          &waiting, &error))
            << error.description.toStdString();
        QList<qint64> ids;
        for (const ScreenCardRow& card : cards)
            ids << card.jobId;
        EXPECT_EQ(ids, open.mid(0, limit)) << limit;
        EXPECT_EQ(waiting, open.size() - ids.size()) << limit;
    }
}

TEST_P(KitchenScreenTest, TheTicketWaitsForAScreenWithItsCardAndAReturnStrikesItsLine) {
    // A screen of grill is connected before the spooler starts, so although 0.2 s of fallback
    // passes the ticket stays queued for the screen.
    presence->screenConnected(QStringLiteral("grill"));
    startSpooler(0.2);
    QSignalSpy waiting(presence.get(), &ScreenPresence::ticketsWaiting);
    addItem(ItemRow(QStringLiteral("牛肉麵"))
                .setQty(2)
                .setPriceCap(QStringLiteral("大"))
                .setRemark(QStringLiteral("少辣")));
    addItem(ItemRow(QStringLiteral("加蛋")).setType(QStringLiteral("AN")));
    const qint64 id = ticket();
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.contains({QStringLiteral("grill")}); }, 5000))
        << "the web server hears of it";
    // Waking the spooler and then waiting until it is idle after that wake puts the state checks
    // after a pass made once the ticket was stored.
    const quint64 wake = spooler->wakeCount();
    spooler->wake();
    ASSERT_TRUE(QTest::qWaitFor([&] { return spooler->idleSince(wake); }, 5000));
    EXPECT_EQ(job(id).state, PrintJobState::Queued) << "not printed while a screen is connected";
    EXPECT_EQ(job(id).attempts, 0);

    QList<ScreenCardRow> cards = openCards();
    ASSERT_EQ(cards.size(), 1);
    // The card is JSON: its time keeps only hours and minutes of 12:30:15, and its number is the
    // ticket's 0001.
    const QJsonObject c = QJsonDocument::fromJson(cards[0].card.toUtf8()).object();
    EXPECT_EQ(c.value(QStringLiteral("table")).toString(), QStringLiteral("A05"));
    EXPECT_EQ(c.value(QStringLiteral("seq")).toString(), QStringLiteral("1"));
    EXPECT_EQ(c.value(QStringLiteral("title")).toString(), QStringLiteral("出菜單"));
    EXPECT_EQ(c.value(QStringLiteral("number")).toString(), QStringLiteral("0001"));
    EXPECT_EQ(c.value(QStringLiteral("person")).toString(), QStringLiteral("S01"));
    EXPECT_EQ(c.value(QStringLiteral("time")).toString(), QStringLiteral("12:30"));
    EXPECT_TRUE(c.value(QStringLiteral("red")).toBool()) << "a red area's card";
    // The bowl carries its size and remark, the egg its add-on flag from type AN.
    const QJsonArray items = c.value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toObject().value(QStringLiteral("size")).toString(), QStringLiteral("大"));
    EXPECT_EQ(items[0].toObject().value(QStringLiteral("remark")).toString(), QStringLiteral("少辣"));
    EXPECT_TRUE(items[1].toObject().value(QStringLiteral("addon")).toBool());

    // The return of one bowl: a 退 card of its own, the bowl struck on the open card.
    addItem(ItemRow(QStringLiteral("牛肉麵"))
                .setQty(-1)
                .setPriceCap(QStringLiteral("大"))
                .setOrderTime(QStringLiteral("12:40:00")));
    const qint64 returned = ticket(QStringLiteral("12:40:00"));
    cards = openCards();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0].jobId, id);
    EXPECT_EQ(cards[0].struck, QStringLiteral("0"));
    EXPECT_EQ(cards[1].jobId, returned);
    EXPECT_TRUE(QJsonDocument::fromJson(cards[1].card.toUtf8())
                    .object()
                    .value(QStringLiteral("items"))
                    .toArray()[0]
                    .toObject()
                    .value(QStringLiteral("ret"))
                    .toBool());

    // Shown, bumped, recalled: the job's state follows.
    bool changed = false;
    OpError error;
    // Each change only moves from the state given as expected: Queued to Shown, Shown to Done with
    // the bump time, then Queued to Done finds Done and changes nothing.
    ASSERT_TRUE(
        setScreenJobState(shop.main, id, PrintJobState::Queued, PrintJobState::Shown, {}, &changed, &error));
    EXPECT_TRUE(changed);
    ASSERT_TRUE(setScreenJobState(shop.main, id, PrintJobState::Shown, PrintJobState::Done,
                                  QDateTime::currentDateTime(), &changed, &error));
    // The job just bumped is the last bumped on the station's ports.
    qint64 last = 0;
    ASSERT_TRUE(lastBumpedScreenJob(shop.main, localPrintServerId(), {kScreenPort}, &last, &error));
    EXPECT_EQ(last, id);
    ASSERT_TRUE(
        setScreenJobState(shop.main, id, PrintJobState::Queued, PrintJobState::Done, {}, &changed, &error));
    EXPECT_FALSE(changed) << "only from the state expected";
}

// A card is its job's: the operator's retry of a shown ticket, or its
// redirect to another port of the same station, shows it again, once.
TEST_P(KitchenScreenTest, ARetriedOrRedirectedScreenJobIsStillOneCard) {
    // The jobs command below runs the server binary as its own process with this home folder, so
    // the INI gets this test's connection string under PARAM first.
    WriteIni(processSettings().IniFile, QStringLiteral("PARAM"), QStringLiteral("GCNT"), connectionString());
    WriteIni(processSettings().IniFile, QStringLiteral("PORTS"), QStringLiteral("LPT4"),
             QStringLiteral("screen://grill"));
    addItem(ItemRow(QStringLiteral("咖啡")));
    const qint64 id = ticket();
    bool changed = false;
    OpError error;
    ASSERT_TRUE(
        setScreenJobState(shop.main, id, PrintJobState::Queued, PrintJobState::Shown, {}, &changed, &error));
    // Open cards across both ports of grill, oldest first, up to ten.
    auto cardsOfStation = [&] {
        QList<ScreenCardRow> cards;
        int waiting = 0;
        EXPECT_TRUE(oldestOpenScreenCards(shop.main, localPrintServerId(),
                                          {kScreenPort, QStringLiteral("LPT4")}, 10, &cards, &waiting,
                                          &error))
            << error.description.toStdString();
        QList<qint64> ids;
        for (const ScreenCardRow& card : std::as_const(cards))
            ids << card.jobId;
        return ids;
    };
    // Runs the server binary's jobs command with the given words and returns its exit code,
    // allowing 20 s.
    auto jobs = [&](const QStringList& words) {
        QProcess p;
        p.start(QStringLiteral(TCPSRV_BIN),
                QStringList{QStringLiteral("--home"), folder(), QStringLiteral("jobs")} + words);
        EXPECT_TRUE(p.waitForFinished(20000));
        return p.exitCode();
    };
    ASSERT_EQ(cardsOfStation(), QList<qint64>{id});
    // A retry puts the shown job back to Queued and a redirect moves it to LPT4; each time the
    // station still has just the one card of the same job.
    EXPECT_EQ(jobs({QStringLiteral("retry"), QString::number(id)}), 0);
    EXPECT_EQ(job(id).state, PrintJobState::Queued);
    EXPECT_EQ(cardsOfStation(), QList<qint64>{id});
    EXPECT_EQ(jobs({QStringLiteral("redirect"), QString::number(id), QStringLiteral("LPT4")}), 0);
    EXPECT_EQ(job(id).printer, QStringLiteral("LPT4"));
    EXPECT_EQ(cardsOfStation(), QList<qint64>{id});
}

TEST_P(KitchenScreenTest, WithNoScreenForTheFallbackTimeUnshownTicketsGoToTheBackupPrinter) {
    addItem(ItemRow(QStringLiteral("咖啡")));
    // One ticket is made shown before the spooler starts and a second left unshown, so only the
    // unshown one may move.
    const qint64 shown = ticket();
    bool changed = false;
    OpError error;
    ASSERT_TRUE(setScreenJobState(shop.main, shown, PrintJobState::Queued, PrintJobState::Shown, {}, &changed,
                                  &error));
    addItem(ItemRow(QStringLiteral("紅茶")).setOrderTime(QStringLiteral("12:31:00")));
    const qint64 unshown = ticket(QStringLiteral("12:31:00"));
    startSpooler(0.3); // no screen of grill was ever connected
    // After 0.3 s without a screen the unshown ticket prints on LPT3 with the backup line naming
    // LPT2, and origPrinter records LPT2.
    ASSERT_TRUE(waitForState(unshown, PrintJobState::Done));
    EXPECT_EQ(job(unshown).printer, QStringLiteral("LPT3"));
    EXPECT_EQ(job(unshown).origPrinter, kScreenPort);
    EXPECT_EQ(job(shown).state, PrintJobState::Shown) << "a card on a screen stays there";
    const QByteArray onBackup = readBytes(QStringLiteral("lpt3.bin"));
    EXPECT_TRUE(onBackup.contains(
        EscPosBytes().normal().line(QStringLiteral("**備援列印 原印表機: LPT2**")).bytes()));
    EXPECT_TRUE(onBackup.contains(toBig5(QStringLiteral("紅茶"))));
    EXPECT_FALSE(onBackup.contains(toBig5(QStringLiteral("咖啡"))));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return errorLog().contains(QStringLiteral("no screen of kitchen station grill")); }, 10000));
    EXPECT_EQ(errorLog().count(QStringLiteral("no screen of kitchen station grill")), 1) << "one loud entry";
}

INSTANTIATE_TEST_SUITE_P(Engines, KitchenScreenTest, allDbEngines(), engineName);

} // namespace
