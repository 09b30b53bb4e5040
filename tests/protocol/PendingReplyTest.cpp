#include "protocol/PendingReply.h"
#include "protocol/CommandTable.h"
#include "protocol/ConnectionListener.h"
#include "protocol/ConnectionSlot.h"
#include "protocol/Dispatcher.h"
#include "protocol/ServiceContext.h"
#include "support/TestHome.h"
#include "text/Big5.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace tcpsrv;
using tcpsrv::test::TestHome;

namespace {

const QString kEtx(QChar(3));

// A listener in this process whose SELECT hands its reply to the test,
// standing in for work that finishes off the service thread.
class PendingReplyTest : public TestHome {
protected:
    void SetUp() override {
        TestHome::SetUp();
        context.console.ConnectionPassword = QStringLiteral("pw");
        context.console.MaxClients = 3;
        // The dispatcher checks the password; the login's own reply is the handler's.
        table.setHandler(QStringLiteral("TCPCNT"), [](CommandRequest& r) {
            return r.send(r.replyHeader(QStringLiteral("TCPCNT")) + QStringLiteral("00000000") + kEtx);
        });
        table.setHandler(QStringLiteral("SELECT"), [this](CommandRequest& r) {
            pending.push_back(r.defer());
            return true;
        });
        listener = std::make_unique<ConnectionListener>(context.console, dispatcher, 1 << 20);
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        QString why;
        ASSERT_TRUE(listener->listen(port, &why)) << why.toStdString();
    }
    void TearDown() override {
        pending.clear();
        listener.reset();
        TestHome::TearDown();
    }

    std::unique_ptr<QTcpSocket> client() {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(QTest::qWaitFor([&] { return s->state() == QAbstractSocket::ConnectedState; }, 3000));
        s->write(toBig5(QStringLiteral("QV35TCPCNT00pw") + kEtx));
        EXPECT_EQ(replies(*s, 1), QStringList{QStringLiteral("QV35TCPCNT00000000")});
        return s;
    }
    // Waits for n replies (the event loop runs meanwhile, serving the listener).
    QStringList replies(QTcpSocket& s, int n, int waitMs = 3000) {
        (void)QTest::qWaitFor(
            [&] {
                buffer_[&s] += s.readAll();
                return buffer_[&s].count('\x03') >= n;
            },
            waitMs);
        QStringList out;
        QByteArray& b = buffer_[&s];
        while (out.size() < n && b.contains('\x03')) {
            const qsizetype end = b.indexOf('\x03');
            out << fromBig5(b.left(end));
            b.remove(0, end + 1);
        }
        return out;
    }

    ServiceContext context;
    CommandTable table;
    Dispatcher dispatcher{context, table};
    std::unique_ptr<ConnectionListener> listener;
    std::vector<std::shared_ptr<PendingReply>> pending;
    quint16 port = 0;

private:
    std::map<QTcpSocket*, QByteArray> buffer_;
};

TEST_F(PendingReplyTest, LaterMessagesWaitForThePendingReplyWhileOthersAreServed) {
    auto a = client();
    auto b = client();
    a->write(toBig5(QStringLiteral("QV35SELECT00x") + kEtx + QStringLiteral("QV35ECHOSV00") + kEtx));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.size() == 1; }, 3000));

    // The other client is answered at once; the first one's echo waits.
    b->write(toBig5(QStringLiteral("QV35ECHOSV00") + kEtx));
    EXPECT_EQ(replies(*b, 1), QStringList{QStringLiteral("QV35ECHOSV00000000127.0.0.1")});
    EXPECT_TRUE(replies(*a, 1, 200).isEmpty());

    pending[0]->send(QStringLiteral("QV35SELECT00000001rows") + kEtx);
    pending[0]->succeed();
    EXPECT_EQ(replies(*a, 2), (QStringList{QStringLiteral("QV35SELECT00000001rows"),
                                           QStringLiteral("QV35ECHOSV00000000127.0.0.1")}));
}

TEST_F(PendingReplyTest, AFailureSendsTheCommandsFailureEnvelopeOnce) {
    auto a = client();
    a->write(toBig5(QStringLiteral("QV35SELECT00x") + kEtx));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.size() == 1; }, 3000));
    pending[0]->fail(QStringLiteral("查詢失敗"));
    pending[0]->fail(QStringLiteral("again"));
    pending[0]->succeed();
    EXPECT_EQ(replies(*a, 1), QStringList{QStringLiteral("QV35SELECT06000000查詢失敗")});
    EXPECT_TRUE(replies(*a, 1, 200).isEmpty());
}

TEST_F(PendingReplyTest, AReplyThatIsDroppedUnfinishedStillAnswersAndFreesTheClient) {
    auto a = client();
    a->write(toBig5(QStringLiteral("QV35SELECT00x") + kEtx + QStringLiteral("QV35ECHOSV00") + kEtx));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.size() == 1; }, 3000));
    pending.clear();
    const QStringList got = replies(*a, 2);
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[0].startsWith(QStringLiteral("QV35SELECT06000000")));
    EXPECT_EQ(got[1], QStringLiteral("QV35ECHOSV00000000127.0.0.1"));
}

TEST_F(PendingReplyTest, ANewConnectionOnTheSlotNeverGetsTheOldReply) {
    {
        auto a = client();
        a->write(toBig5(QStringLiteral("QV35SELECT00x") + kEtx));
        ASSERT_TRUE(QTest::qWaitFor([&] { return pending.size() == 1; }, 3000));
        a->disconnectFromHost();
        ASSERT_TRUE(QTest::qWaitFor([&] { return context.console.Connections == 1; }, 3000));
    }
    auto c = client(); // takes the first slot again
    EXPECT_FALSE(pending[0]->clientPresent());
    EXPECT_FALSE(pending[0]->send(QStringLiteral("stale") + kEtx));
    pending[0]->succeed();
    c->write(toBig5(QStringLiteral("QV35ECHOSV00") + kEtx));
    EXPECT_EQ(replies(*c, 1), QStringList{QStringLiteral("QV35ECHOSV00000000127.0.0.1")});
}

} // namespace

// However a connection ends (closed by the client, its sending side shut
// after pipelined requests, reset, or closed from this side inside the read
// that brought the last of three wrong passwords), what was answered before
// the end reaches a client still reading, and its slot is freed once.
TEST_F(PendingReplyTest, EveryWayAConnectionEndsFreesItsSlotOnce) {
    enum class End { Close, HalfClose, Reset, LockedOut };
    const QString echo = QStringLiteral("QV35ECHOSV00000000127.0.0.1");
    const QString refused = QStringLiteral("QV35TCPCNT01000000連線密碼錯誤");
    const struct {
        End end;
        QString requests;
        QStringList replies; // read before the end; none when the client closed first
    } cases[] = {
        {End::Close, QStringLiteral("QV35ECHOSV00") + kEtx, {}},
        {End::HalfClose,
         QStringLiteral("QV35ECHOSV00") + kEtx + QStringLiteral("QV35ECHOSV00") + kEtx,
         {echo, echo}},
        {End::Reset, QStringLiteral("QV35ECHOSV00") + kEtx, {}},
        {End::LockedOut,
         QString(QStringLiteral("QV35TCPCNT00bad") + kEtx).repeated(3),
         {refused, refused, refused}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.end));
        auto a = client();
        ASSERT_EQ(context.console.Connections, 1);
        a->write(toBig5(c.requests));
        ASSERT_TRUE(a->waitForBytesWritten(3000));
        const int fd = static_cast<int>(a->socketDescriptor());
        if (c.end == End::Close) a->disconnectFromHost();
        if (c.end == End::HalfClose) ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
        if (c.end == End::Reset) {
            const linger now{1, 0};
            ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now), 0);
            a->abort();
        }
        if (!c.replies.isEmpty()) {
            EXPECT_EQ(replies(*a, static_cast<int>(c.replies.size())), c.replies);
            // Then the server closes its side.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return a->state() == QAbstractSocket::UnconnectedState; }, 3000));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return context.console.Connections == 0; }, 3000));
    }
    // Counted down once each: every slot takes a client again, and the count is right.
    auto x = client();
    auto y = client();
    auto z = client();
    EXPECT_EQ(context.console.Connections, 3);
    EXPECT_EQ(listener->connectedSlots().size(), 3);
}

namespace {

int socketOption(qintptr descriptor, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    if (getsockopt(static_cast<int>(descriptor), level, name, &value, &size) != 0) return -1;
    return value;
}

} // namespace

// The options are set once on the listening socket: every connection the
// listener takes must have them all the same (several in a row, at once).
TEST_F(PendingReplyTest, EveryConnectionKeepsAliveAndSendsWithoutDelay) {
    auto a = client();
    auto b = client();
    const QList<ConnectionSlot*> taken = listener->connectedSlots();
    ASSERT_EQ(taken.size(), 2);
    for (ConnectionSlot* slot : taken) {
        const qintptr fd = slot->descriptor();
        EXPECT_EQ(socketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
        EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 60);
        EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 10);
        EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 3);
        EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    }
}
