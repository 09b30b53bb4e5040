#include "SoakPads.h"

#include "text/Big5.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace soak {

namespace {

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One pad's blocking connection to the server.
class Line {
public:
    ~Line() { close(); }
    bool open(uint16_t port) {
        close();
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close();
            return false;
        }
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return true;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        pending_.clear();
    }
    bool isOpen() const { return fd_ >= 0; }
    bool send(const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += n;
        }
        return true;
    }
    // The next message without its ETX. 0: one came; 1: the line closed; 2: timeout.
    int read(QByteArray* message, int limitMs) {
        const int64_t deadline = nowNs() + int64_t(limitMs) * 1000000;
        while (!pending_.contains('\x03')) {
            const int64_t left = (deadline - nowNs()) / 1000000;
            if (left <= 0) return 2;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return 1;
            pending_.append(buffer, n);
        }
        const qsizetype etx = pending_.indexOf('\x03');
        *message = pending_.left(etx);
        pending_.remove(0, etx + 1);
        return 0;
    }

private:
    int fd_ = -1;
    QByteArray pending_;
};

QByteArray wire(const QString& message) {
    return tcpsrv::toBig5(message) + '\x03';
}

const QByteArray kEcho = QByteArrayLiteral("QV35ECHOSV00\x03");

QString orderRequest(int pad, int tableNo, const QStringList& dishes, const QStringList& ports) {
    const QChar tab(9);
    const QString table = QStringLiteral("S%1").arg(tableNo);
    QStringList records{QStringList{QStringLiteral("3"), QString::number(tableNo), table, QStringLiteral("2"),
                                    QString::number(10 * dishes.size()), QStringLiteral("U1"),
                                    QStringLiteral("P%1").arg(pad)}
                            .join(tab)};
    for (qsizetype i = 0; i < dishes.size(); ++i)
        records << QStringList{table,
                               QStringLiteral("1"),
                               dishes[i],
                               QStringLiteral("N"),
                               QStringLiteral("10"),
                               QStringLiteral("1"),
                               QStringLiteral("10"),
                               QString(),
                               QStringLiteral("大"),
                               ports[i],
                               QStringLiteral("P%1").arg(pad),
                               QString(),
                               QString(),
                               QStringLiteral("C01"),
                               QStringLiteral("K1")}
                       .join(tab);
    return QStringLiteral("QV35ORDERB00") + records.join(u';');
}

} // namespace

std::vector<OrderRecord> SoakPads::orders() const {
    std::lock_guard lock(mutex_);
    return orders_;
}

std::vector<ReturnRecord> SoakPads::returns() const {
    std::lock_guard lock(mutex_);
    return returns_;
}

PadTally SoakPads::tally() const {
    std::lock_guard lock(mutex_);
    return tally_;
}

void SoakPads::run() {
    std::vector<std::thread> threads;
    for (int i = 0; i < settings_.pads; ++i)
        threads.emplace_back([this, i] { pad(i); });
    for (std::thread& t : threads)
        t.join();
}

void SoakPads::pad(int index) {
    QRandomGenerator random(settings_.seed * 1000 + static_cast<uint32_t>(index));
    const auto seconds = [&](double low, double high) {
        return static_cast<int64_t>((low + random.generateDouble() * (high - low)) / settings_.pace * 1e9);
    };
    Line line;
    PadTally tally;
    std::vector<OrderRecord> orders;
    std::vector<ReturnRecord> returns;
    // Dishes of this pad stored for sure and not returned yet, with the
    // moment from which they may be returned (their order is stored by then,
    // so the dish's row can be looked up).
    struct Returnable {
        QString dish;
        int64_t ready = 0; // not before this moment
    };
    std::vector<Returnable> returnable;
    int ordersSent = 0;
    int sessionLeft = 0;
    int64_t nextOrder = nowNs() + seconds(0, 20);
    int64_t nextOther = nowNs() + seconds(1, 6);
    // Sends the request and an echo behind it, and reads up to the echo's
    // answer; each message between goes to `heard`. False when the line
    // closed or the answer did not come.
    const auto ask = [&](const QByteArray& request, QList<QByteArray>* heard) {
        ++tally.requests;
        if (!line.send(request + kEcho)) {
            ++tally.lostSessions;
            line.close();
            return false;
        }
        for (;;) {
            QByteArray message;
            const int got = line.read(&message, settings_.replyLimitMs);
            if (got == 2) ++tally.hung;
            if (got != 0) {
                ++tally.lostSessions;
                line.close();
                return false;
            }
            if (message.startsWith("QV35ECHOSV")) return true;
            const QByteArray code = message.mid(10, 2);
            // Only a reply's first message carries the command and its code.
            static const QList<QByteArray> kWords{"ORDERB", "RTNODR", "SELECT", "QRYODR", "DLMENU", "DLMenu"};
            if (kWords.contains(message.mid(4, 6)) && code != "00")
                ++tally.failures[QString::fromLatin1(message.mid(4, 6) + '/' + code)];
            heard->append(message);
        }
    };

    while (nowNs() < settings_.endNs) {
        if (!line.isOpen()) {
            // The server may be starting again after its kill: the pad tries
            // as a pad does, a few times a second.
            if (!line.open(settings_.port)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                continue;
            }
            QByteArray reply;
            if (!line.send(wire(QStringLiteral("QV35TCPCNT009416"))) || line.read(&reply, 30000) != 0 ||
                reply.mid(10, 2) != "00") {
                line.close();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                continue;
            }
            ++tally.reconnects;
            sessionLeft = static_cast<int>(random.bounded(5, 40));
        }
        const int64_t now = nowNs();
        const int64_t next = std::min(nextOrder, nextOther);
        if (next > now) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(next, settings_.endNs) - now));
            continue;
        }
        if (--sessionLeft < 0) {
            line.close(); // the pad goes out of range and comes back
            continue;
        }
        QList<QByteArray> heard;
        if (nextOrder <= now) {
            nextOrder = now + seconds(5, 20);
            ++ordersSent;
            // Dishes for the hot kitchen (PK), the cold one (PB) or both; each
            // name is used once. A printer takes at most about two tickets a
            // second (each raw job starts with the printer's reset and its
            // half-second pause), so the lunch pace is shared by the two.
            const int items = static_cast<int>(random.bounded(1, 4));
            const int kitchens = static_cast<int>(random.bounded(10)); // 0-3 hot, 4-7 cold, 8-9 both
            QStringList dishes, ports;
            for (int i = 0; i < items; ++i) {
                dishes << QStringLiteral("k%1%2%3")
                              .arg(index, 2, 10, QLatin1Char('0'))
                              .arg(ordersSent, 5, 10, QLatin1Char('0'))
                              .arg(QChar(u'a' + i));
                const bool cold = kitchens >= 8 ? i % 2 == 1 : kitchens >= 4;
                ports << (cold ? QStringLiteral("PB") : QStringLiteral("PK"));
            }
            // Fifty tables per pad, so no two orders of a table share a second.
            const int table = index * 50 + ordersSent % 50 + 1;
            OrderRecord record{dishes, false, false, false};
            const bool answered = ask(wire(orderRequest(index, table, dishes, ports)), &heard);
            for (const QByteArray& m : heard) {
                if (m == "QV35SELECT00000000") record.acknowledged = true;
                if (m.startsWith("QV35ORDERB")) record.refused = true;
            }
            record.answered = answered;
            if (record.acknowledged && !record.refused && answered)
                for (const QString& dish : dishes)
                    returnable.push_back({dish, nowNs() + 2'000'000'000LL});
            orders.push_back(record);
            continue;
        }
        nextOther = now + seconds(1, 6);
        const int what = static_cast<int>(random.bounded(100));
        if (what < 47) {
            ask(QByteArray(), &heard); // the echo alone
        } else if (what < 72) {
            const int table = index * 50 + static_cast<int>(random.bounded(50)) + 1;
            ask(wire(QStringLiteral("QV35QRYODR00S%1").arg(table)), &heard);
            (void)heard;
        } else if (what < 87) {
            ask(wire(QStringLiteral("QV35DLMENU00")), &heard);
        } else if (what < 90) {
            // Now and then one of this pad's dishes taken back (about one
            // for every ten orders): its row first, then the return.
            auto pick = returnable.end();
            for (auto it = returnable.begin(); it != returnable.end() && it->ready <= now; ++it)
                if (pick == returnable.end() || random.bounded(4) == 0) pick = it;
            if (pick == returnable.end()) {
                ask(QByteArray(), &heard); // nothing to take back now: an echo
                continue;
            }
            const QString dish = pick->dish;
            returnable.erase(pick);
            if (!ask(wire(QStringLiteral("QV35SELECT00SELECT RNo FROM ORDERI WHERE ItemName = '%1' AND "
                                         "(DelMark IS NULL OR DelMark = '')")
                              .arg(dish)),
                     &heard) ||
                heard.size() != 1 || !heard[0].startsWith("QV35SELECT00000000"))
                continue;
            const QList<QByteArray> rows = heard[0].mid(18).split(';');
            if (rows.size() < 2 || rows[1].isEmpty()) continue;
            heard.clear();
            ReturnRecord record{dish, false, false, false};
            record.answered = ask(
                wire(QStringLiteral("QV35RTNODR00%1\t1\tU1\t").arg(QString::fromLatin1(rows[1]))), &heard);
            for (const QByteArray& m : heard) {
                if (m == "QV35RTNODR00000000")
                    record.acknowledged = true;
                else if (m.startsWith("QV35RTNODR"))
                    record.refused = true;
            }
            returns.push_back(record);
        } else {
            line.close(); // a reconnect
        }
    }
    std::lock_guard lock(mutex_);
    orders_.insert(orders_.end(), orders.begin(), orders.end());
    returns_.insert(returns_.end(), returns.begin(), returns.end());
    tally_.requests += tally.requests;
    for (auto it = tally.failures.begin(); it != tally.failures.end(); ++it)
        tally_.failures[it.key()] += it.value();
    tally_.hung += tally.hung;
    tally_.reconnects += tally.reconnects;
    tally_.lostSessions += tally.lostSessions;
}

} // namespace soak
