#include "web/KitchenScreens.h"
#include "base/Ini.h"
#include "db/PrintJobTable.h"
#include "db/ScreenCardTable.h"
#include "printing/spool/PrintJobQueue.h"
#include "printing/spool/TicketMarks.h"
#include "support/ShopDbTest.h"
#include "web/ScreenKeys.h"
#include "web/WebData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

const QString kKey = QString(64, u'7');

// The kitchen screens of the web server on a shop database of each engine,
// with the station grill on LPT2 and one screen's key; a screen is a
// WebSocket of this test, handed to them as the web server hands one over.
class KitchenScreensTest : public ShopDbTest {
protected:
    void SetUp() override {
        ShopDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const QString ini = processSettings().IniFile;
        WriteIni(ini, QStringLiteral("PARAM"), QStringLiteral("GCNT"), connectionString());
        WriteIni(ini, QStringLiteral("PORTS"), QStringLiteral("LPT2"), QStringLiteral("screen://grill"));
        ASSERT_TRUE(writeScreenEntries(screenKeysFile(folder()),
                                       {ScreenEntry{QStringLiteral("grill"), 1, screenKeyHash(kKey), {}}}));
        data_ = std::make_unique<WebData>(ini, folder(), QStringLiteral("tcpsrv"));
        screens_ =
            std::make_unique<KitchenScreens>(KitchenScreens::settingsFromIni(ini, folder()), *data_, nullptr);
        ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
            while (server_.hasPendingConnections()) {
                QWebSocket* socket = server_.nextPendingConnection();
                socket->setParent(
                    &server_); // the server does not own it; the web server's sockets go the same way
                screens_->accept(socket);
            }
        });
    }

    void TearDown() override {
        screen_.abort();
        screens_.reset();
        data_.reset();
        ShopDbTest::TearDown();
    }

    qint64 screenJob(const QString& table = {}) {
        PrintJob job;
        job.printer = QStringLiteral("LPT2");
        job.kind = PrintJobKind::KitchenTicket;
        job.serverId = localPrintServerId();
        OpError error;
        EXPECT_TRUE(insertPrintJob(shop.main, job, &error)) << error.description.toStdString();
        EXPECT_TRUE(insertScreenCard(shop.main, job.id, QStringLiteral("grill"),
                                     QStringLiteral("{\"table\":\"%1\"}")
                                         .arg(table.isEmpty() ? QStringLiteral("T%1").arg(job.id) : table),
                                     &error))
            << error.description.toStdString();
        return job.id;
    }

    QString state(qint64 id) {
        return scalar(QStringLiteral("SELECT JobState FROM PRINTJOB WHERE JobID = %1").arg(id));
    }

    // Waits for the screen's next list of cards that passes the check; an
    // empty object (and a failure) when none comes.
    QJsonObject cardsWhere(const std::function<bool(const QJsonObject&)>& check) {
        QJsonObject found;
        const bool came = QTest::qWaitFor(
            [&] {
                while (!received_.isEmpty()) {
                    const QJsonObject m =
                        QJsonDocument::fromJson(received_.takeFirst().first().toString().toUtf8()).object();
                    if (m.contains(QStringLiteral("cards")) && check(m)) {
                        found = m;
                        return true;
                    }
                }
                return false;
            },
            10000);
        EXPECT_TRUE(came) << "no such list of cards on the screen";
        return found;
    }

    static QList<qint64> idsOf(const QJsonObject& message) {
        QList<qint64> ids;
        for (const QJsonValue& card : message.value(QStringLiteral("cards")).toArray())
            ids << card.toObject().value(QStringLiteral("id")).toInteger();
        return ids;
    }

    void openScreen() {
        screen_.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/kitchen/grill/live?key=%2")
                              .arg(server_.serverPort())
                              .arg(kKey)));
    }

    std::unique_ptr<WebData> data_;
    std::unique_ptr<KitchenScreens> screens_;
    QWebSocketServer server_{QStringLiteral("kitchen"), QWebSocketServer::NonSecureMode};
    QWebSocket screen_;
    QSignalSpy received_{&screen_, &QWebSocket::textMessageReceived};
};

TEST_P(KitchenScreensTest, AScreenGetsTheOldestCardsItHoldsAndTheNextOnesAsTheyAreBumped) {
    const int shown = KitchenScreens::kCardsPerScreen;
    QList<qint64> jobs;
    for (int i = 0; i < shown + 2; ++i)
        jobs << screenJob();
    openScreen();

    const QJsonObject first = cardsWhere([](const QJsonObject&) { return true; });
    EXPECT_EQ(idsOf(first), jobs.mid(0, shown));
    EXPECT_EQ(first.value(QStringLiteral("more")).toInt(), 2);
    for (int i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(state(jobs[i]), i < shown ? PrintJobState::Shown : PrintJobState::Queued) << i;

    // Bumped from the screen: the next waiting card takes its place, and is shown from then on.
    screen_.sendTextMessage(QStringLiteral("{\"bump\":%1}").arg(jobs[0]));
    const QJsonObject next = cardsWhere([&](const QJsonObject& m) { return idsOf(m) != idsOf(first); });
    EXPECT_EQ(idsOf(next), jobs.mid(1, shown));
    EXPECT_EQ(next.value(QStringLiteral("more")).toInt(), 1);
    EXPECT_EQ(state(jobs[0]), PrintJobState::Done);
    EXPECT_EQ(state(jobs[shown]), PrintJobState::Shown);
    EXPECT_EQ(state(jobs[shown + 1]), PrintJobState::Queued);
}

// Qt's WebSocket client refuses a text message whose character is split
// between frames. A message of three 512 KiB frames' worth of Chinese splits
// one at two of the three frame boundaries at least, whatever comes before it.
TEST_P(KitchenScreensTest, AMessageLongerThanAFrameReachesAQtScreenWhole) {
    const QString table(550000, QChar(0x51FA)); // 出, three bytes in UTF-8
    screenJob(table);
    openScreen();
    const QJsonObject message = cardsWhere([](const QJsonObject&) { return true; });
    const QJsonArray cards = message.value(QStringLiteral("cards")).toArray();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0]
                  .toObject()
                  .value(QStringLiteral("card"))
                  .toObject()
                  .value(QStringLiteral("table"))
                  .toString(),
              table);
    EXPECT_EQ(screen_.state(), QAbstractSocket::ConnectedState) << screen_.closeReason().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, KitchenScreensTest, allDbEngines(), engineName);

} // namespace
