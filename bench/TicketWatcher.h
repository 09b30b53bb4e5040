#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QThread>

#include <cstdint>
#include <memory>

namespace bench {

// Watches a file port's file while the server appends tickets to it, on a
// thread of its own woken by inotify, and notes when each ticket is there
// whole (up to its cut), by the number of the table its order names
// ("[B123-1]": 123).
class TicketWatcher {
public:
    // Creates the file empty; the server appends to it.
    explicit TicketWatcher(QString path) : path_(std::move(path)) {}
    ~TicketWatcher();
    TicketWatcher(const TicketWatcher&) = delete;
    TicketWatcher& operator=(const TicketWatcher&) = delete;

    bool start();
    // When each table's first ticket was whole in the file (nowNs).
    QHash<qint64, int64_t> seen() const;

private:
    void run();
    void readNew();

    QString path_;
    int file_ = -1;
    int inotify_ = -1;
    int stop_ = -1; // an eventfd, written to end the thread
    QByteArray unread_;
    std::unique_ptr<QThread> thread_;
    mutable QMutex mutex_;
    QHash<qint64, int64_t> seen_;
};

} // namespace bench
