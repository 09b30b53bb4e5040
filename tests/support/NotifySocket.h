#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <vector>

namespace tcpsrv::test {

// The receiving end of systemd's notify protocol: a Unix datagram socket
// bound to a path (or an abstract name starting with "@"), as systemd makes
// one for a Type=notify service.
class NotifySocket {
public:
    struct Message {
        QByteArray text;
        qint64 atMs; // since the socket was made
    };

    explicit NotifySocket(const QString& address);
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool isValid() const { return fd_ >= 0; }
    QString address() const { return address_; }
    qint64 elapsedMs() const { return clock_.elapsed(); }

    // Every message that arrives within the time.
    std::vector<Message> collect(int forMs);
    // Messages up to and including the first that equals `text`; stops early there.
    std::vector<Message> collectUntil(const QByteArray& text, int timeoutMs);

private:
    bool receive(int timeoutMs, Message* message);

    QString address_;
    int fd_ = -1;
    QElapsedTimer clock_;
};

// The arrival times of the messages that equal `text`.
std::vector<qint64> arrivals(const std::vector<NotifySocket::Message>& messages, const QByteArray& text);

} // namespace tcpsrv::test
