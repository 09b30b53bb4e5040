#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace soak {

// What one pad sent and heard.
struct OrderRecord {
    QStringList dishes; // item names, each used once in the whole run
    bool acknowledged = false;
    bool refused = false;  // the failure envelope came after the acknowledgement
    bool answered = false; // the echo behind it came back: nothing more can follow
};

struct ReturnRecord {
    QString dish;
    bool acknowledged = false;
    bool refused = false;
    bool answered = false;
};

struct PadTally {
    int64_t requests = 0;
    QMap<QString, int64_t> failures; // "ORDERB/12": answers with a failure code, by command and code
    int64_t hung = 0;                // no answer within the limit
    int64_t reconnects = 0;          // sessions begun
    int64_t lostSessions = 0;        // the server closed the connection under a request
};

struct PadSettings {
    uint16_t port = 0;
    int pads = 32;
    double pace = 1.0;        // the lunch pace times this
    int64_t endNs = 0;        // no new request after this moment
    int replyLimitMs = 60000; // a request unanswered for this long counts as hung
    uint32_t seed = 1;
};

// Pads on their own threads, each at the lunch pace: an order every 5-20 s
// (items for the kitchen and the bar), and between orders an echo, an order
// query, a menu download, a return of one of its dishes or a reconnect.
class SoakPads {
public:
    explicit SoakPads(PadSettings settings) : settings_(settings) {}
    void run(); // returns when every pad has passed the end

    std::vector<OrderRecord> orders() const;
    std::vector<ReturnRecord> returns() const;
    PadTally tally() const;

private:
    void pad(int index);

    PadSettings settings_;
    mutable std::mutex mutex_;
    std::vector<OrderRecord> orders_;
    std::vector<ReturnRecord> returns_;
    PadTally tally_;
};

} // namespace soak
