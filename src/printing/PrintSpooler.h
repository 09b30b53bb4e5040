#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace tcpsrv {

// Delivers the queued print jobs of one server, off the service thread:
// jobs for one printer one at a time in the order they were made, printers
// in parallel. It reads the job table on a database connection of its own
// (opened on its thread), so jobs queued by the service, by operator
// commands or before a crash are all found there. A job that does not get
// through is retried with a growing pause until the retry time is up; then
// it fails and its ticket marks are undone. Log entries are written on the
// thread that owns this object.
class PrintSpooler : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString connectionString;
        QString serverId;
        double retryMinutes = 30; // INI [PARAM] "PrintRetryMinutes"
        double alertSeconds = 20; // INI [PARAM] "PrintAlertSeconds"
        int pollMs = 1000;        // how often the table is read for jobs queued elsewhere
        int firstRetryMs = 1000;  // the pause after the first failure, doubled after each one
        int longestRetryMs = 30000;
        // Where previews of page documents are saved as PDF; empty: {folder}/LOG/preview.
        QString previewFolder;
    };

    // The settings of a home: the two INI values (defaults when absent or negative).
    static Settings settingsFromIni(const QString& iniFile, const QString& connectionString, const QString& serverId);

    explicit PrintSpooler(Settings settings, QObject* parent = nullptr);
    ~PrintSpooler() override; // stops
    PrintSpooler(const PrintSpooler&) = delete;
    PrintSpooler& operator=(const PrintSpooler&) = delete;

    void start();
    // Waits for deliveries under way (each is bounded by the port's limits).
    void stop();
    bool isRunning() const;

    // There is a new job: look now instead of at the next poll. Any thread.
    void wake();

    // For waiting on the spooler: wake() counts up; idleSince(n) is true once
    // the spooler, having seen wake number n, found nothing left to deliver.
    quint64 wakeCount() const;
    bool idleSince(quint64 wakeNumber) const;

private:
    class Engine;
    std::shared_ptr<Engine> engine_;
};

} // namespace tcpsrv
