#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

namespace bench {

// A tcpsrv started on a temporary demo home for one measurement: SQLite
// by default, or a fresh demo shop on the PostgreSQL server given.
class BenchServer {
public:
    BenchServer() = default;
    ~BenchServer();
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    // Makes the home (and the PostgreSQL shop, with pgConnection set);
    // prepare runs SQL on the shop before the server starts.
    bool create(const QString& pgConnection, QString* why);
    // Runs statements on the shop database (before start()).
    bool runSql(const QStringList& statements, QString* why);
    // Sets an INI value before start().
    void setIni(const QString& section, const QString& key, const QString& value);
    bool start(QString* why);
    void stop();

    uint16_t port() const { return port_; }
    qint64 pid() const { return process_.processId(); }
    QString home() const { return home_.path(); }
    QString shopConnection() const { return shop_; }
    QString sqliteFile() const;

private:
    QTemporaryDir home_;
    QProcess process_;
    QString shop_;
    uint16_t port_ = 0;
};

// CPU seconds (user + system) a process has used so far.
double cpuSeconds(qint64 pid);
// Peak resident memory of a process in KiB.
long peakKiB(qint64 pid);

} // namespace bench
