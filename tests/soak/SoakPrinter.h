#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace soak {

// A network kitchen printer on 127.0.0.1 as the server meets one: it answers
// DLE EOT 1 (printer) and DLE EOT 4 (paper) with status bytes, takes a job's
// bytes until the server closes the connection, and can go away (its port
// closed and the connections it holds reset) and run out of paper.
class SoakPrinter {
public:
    // What reached the printer on one connection after its status questions.
    struct Job {
        QByteArray bytes;
        bool complete = false; // ended by the server after the job's last cut
    };

    SoakPrinter();
    ~SoakPrinter();
    SoakPrinter(const SoakPrinter&) = delete;
    SoakPrinter& operator=(const SoakPrinter&) = delete;

    // Listens on a free loopback port; false when it cannot.
    bool start();
    uint16_t port() const { return port_; }

    void goAway() { away_ = true; }
    void comeBack() { away_ = false; }
    void setPaperOut(bool out) { paperOut_ = out; }

    QList<Job> jobs() const;
    // Connections reset by going away while a job came in.
    int cutJobs() const;

private:
    struct Connection {
        int fd = -1;
        QByteArray bytes;
        bool statusDone = false;
    };

    void run();
    bool openListener();
    void closeListener();
    void readFrom(Connection& c, bool* ended);

    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> away_{false};
    std::atomic<bool> paperOut_{false};
    mutable std::mutex mutex_;
    QList<Job> jobs_;
    int cut_ = 0;
    std::thread thread_;
};

} // namespace soak
