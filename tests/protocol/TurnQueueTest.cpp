#include "protocol/TurnQueue.h"
#include "support/TestHome.h"
#include "text/Big5.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace tcpsrv;
using tcpsrv::test::TestHome;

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

// An item that notes its run and meets no failure.
TurnQueue::Work noting(QStringList& seen, const QString& what) {
    return [&seen, what] {
        seen << what;
        return OpErrors();
    };
}

} // namespace

TEST(TurnQueueTest, ARequestThatArrivesDuringOneItemIsReadBeforeTheNext) {
    QStringList seen;
    Wire wire(seen);
    TurnQueue queue(QStringLiteral("test"));
    queue.enqueue([&] {
        seen << QStringLiteral("order 1");
        wire.send("ack me");
        return OpErrors();
    });
    queue.enqueue(noting(seen, QStringLiteral("order 2")));
    queue.enqueue(noting(seen, QStringLiteral("order 3")));
    EXPECT_EQ(queue.waiting(), 3);
    EXPECT_TRUE(seen.isEmpty()) << "nothing runs inside enqueue";
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 4; }, 3000)) << seen.join(u',').toStdString();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("order 1"), QStringLiteral("read ack me"),
                                 QStringLiteral("order 2"), QStringLiteral("order 3")}));
}

TEST(TurnQueueTest, AFaultOfOneItemLeavesTheOthersAndDrainRunsWhatWaits) {
    QStringList seen;
    TurnQueue queue(QStringLiteral("test"));
    queue.enqueue([&]() -> OpErrors {
        seen << QStringLiteral("1");
        throw std::runtime_error("broken order");
    });
    queue.enqueue(noting(seen, QStringLiteral("2")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 3000));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));

    // Stopping: whatever is still queued runs at once, in order.
    queue.enqueue(noting(seen, QStringLiteral("3")));
    queue.enqueue(noting(seen, QStringLiteral("4")));
    queue.drain();
    EXPECT_EQ(seen.mid(2), (QStringList{QStringLiteral("3"), QStringLiteral("4")}));
    EXPECT_EQ(queue.waiting(), 0);
    QCoreApplication::processEvents(); // the turn scheduled before the drain finds nothing
    EXPECT_EQ(seen.size(), 4);
}

// The queue is its items' boundary: one error entry for each failure an item
// hands back, under the label of the routine that failed (the queue's own
// for a failure no routine claimed), and one for a fault that escapes it.
class TurnQueueEntries : public TestHome {
protected:
    QString errorLog() const { return fromBig5(readBytes(QStringLiteral("tcpsrv.ERR"))); }
};

TEST_F(TurnQueueEntries, EachFailureAnItemHandsBackIsOneEntryUnderItsLabel) {
    TurnQueue queue(QStringLiteral("fmQueue"));
    queue.enqueue([] {
        return OpErrors{OpError{ErrNo::Database, QStringLiteral("row locked"), QStringLiteral("ADD_ORDERI")},
                        OpError{ErrNo::InvalidCall, QStringLiteral("header short")}};
    });
    queue.enqueue([]() -> OpErrors { throw std::runtime_error("broken order"); });
    queue.enqueue([] { return OpErrors(); });
    queue.drain();
    const QString errors = errorLog();
    EXPECT_EQ(errors.count(QStringLiteral("**記錄時間")), 3) << errors.toStdString();
    EXPECT_EQ(errors.count(QStringLiteral("處理程序: (ADD_ORDERI)")), 1);
    EXPECT_EQ(errors.count(QStringLiteral("處理程序: (fmQueue)")), 2);
    const qsizetype locked = errors.indexOf(QStringLiteral("row locked"));
    const qsizetype shortHeader = errors.indexOf(QStringLiteral("header short"));
    const qsizetype broken = errors.indexOf(QStringLiteral("broken order"));
    EXPECT_TRUE(locked >= 0 && locked < shortHeader && shortHeader < broken)
        << "entries keep the order of the failures";
}
