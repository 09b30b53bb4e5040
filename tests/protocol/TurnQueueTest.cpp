#include "protocol/TurnQueue.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace tcpsrv;

namespace {

// A connection on this thread whose arrivals are noted in the same list as
// the queue's work, so the test sees what ran between two items.
class Wire {
public:
    explicit Wire(QStringList& seen) {
        server_.listen(QHostAddress::LocalHost, 0);
        client_.connectToHost(QHostAddress::LocalHost, server_.serverPort());
        EXPECT_TRUE(QTest::qWaitFor([&] { return server_.hasPendingConnections(); }, 3000));
        accepted_.reset(server_.nextPendingConnection());
        QObject::connect(accepted_.get(), &QTcpSocket::readyRead, [this, &seen] {
            seen << QStringLiteral("read ") + QString::fromLatin1(accepted_->readAll());
        });
    }
    // Hands the bytes to the system at once; on loopback they are then
    // waiting on the other side for the event loop to read them.
    void send(const QByteArray& bytes) {
        client_.write(bytes);
        client_.flush();
    }

private:
    QTcpServer server_;
    QTcpSocket client_;
    std::unique_ptr<QTcpSocket> accepted_;
};

} // namespace

TEST(TurnQueueTest, ARequestThatArrivesDuringOneItemIsReadBeforeTheNext) {
    QStringList seen;
    Wire wire(seen);
    TurnQueue queue(QStringLiteral("test"));
    queue.enqueue([&] {
        seen << QStringLiteral("order 1");
        wire.send("ack me");
    });
    queue.enqueue([&] { seen << QStringLiteral("order 2"); });
    queue.enqueue([&] { seen << QStringLiteral("order 3"); });
    EXPECT_EQ(queue.waiting(), 3);
    EXPECT_TRUE(seen.isEmpty()) << "nothing runs inside enqueue";
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 4; }, 3000)) << seen.join(u',').toStdString();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("order 1"), QStringLiteral("read ack me"), QStringLiteral("order 2"),
                                 QStringLiteral("order 3")}));
}

TEST(TurnQueueTest, AFaultOfOneItemLeavesTheOthersAndDrainRunsWhatWaits) {
    QStringList seen;
    TurnQueue queue(QStringLiteral("test"));
    queue.enqueue([&] {
        seen << QStringLiteral("1");
        throw std::runtime_error("broken order");
    });
    queue.enqueue([&] { seen << QStringLiteral("2"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 3000));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));

    // Stopping: whatever is still queued runs at once, in order.
    queue.enqueue([&] { seen << QStringLiteral("3"); });
    queue.enqueue([&] { seen << QStringLiteral("4"); });
    queue.drain();
    EXPECT_EQ(seen.mid(2), (QStringList{QStringLiteral("3"), QStringLiteral("4")}));
    EXPECT_EQ(queue.waiting(), 0);
    QCoreApplication::processEvents(); // the turn scheduled before the drain finds nothing
    EXPECT_EQ(seen.size(), 4);
}
