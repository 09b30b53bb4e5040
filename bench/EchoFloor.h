#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <sys/types.h>

namespace bench {

// The loopback floor: a minimal single-threaded epoll server in a child
// process that frames messages by ETX like the server does and answers each
// with a reply of the same bytes the server sends for that command, and
// nothing else. What the real server spends beyond it is its own cost.
class EchoFloor {
public:
    struct Answer {
        QByteArray command; // "TCPCNT", "ECHOSV": bytes 4..9 of a request
        QByteArray reply;   // with its ETX
    };

    explicit EchoFloor(QList<Answer> answers) : answers_(std::move(answers)) {}
    ~EchoFloor();
    EchoFloor(const EchoFloor&) = delete;
    EchoFloor& operator=(const EchoFloor&) = delete;

    // Forks the server; false when it cannot listen.
    bool start();
    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }

private:
    [[noreturn]] void serve(int listener);

    QList<Answer> answers_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

} // namespace bench
