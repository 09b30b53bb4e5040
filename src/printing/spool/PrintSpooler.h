#pragma once

#include "printing/spool/BackupChains.h"
#include "printing/spool/ScreenStations.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <memory>

namespace tcpsrv {

class LinkStates;
class PrintSpoolerEngine;
struct SpoolerProgress;

// Delivers the queued print jobs of one server, off the service thread:
// jobs for one printer one at a time in the order they were made, printers
// in parallel. Its engine lives on a thread this object owns and reads the
// job table on a database connection of its own (opened there), so jobs
// queued by the service, by operator commands or before a crash are all
// found there; each printer's deliveries run on a thread of their own. A
// job that does not get through is retried with a growing pause until the
// retry time is up; then it fails and its ticket marks are undone. An
// outcome the table cannot take yet (the database is away) is kept and
// written later, and its printer takes no other job meanwhile. Log entries
// come back as queued signals and are written on the thread that owns this
// object.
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
        // Backup printers (INI section BACKUP) and when a printer is passed over for its backup.
        BackupChains backups;
        double failoverSeconds = 15; // INI [PARAM] "PrintFailoverSeconds"
        int probeMs = 1000;          // between looks at a printer passed over
        // Where the spooler keeps the printers passed over and where their
        // jobs go (for the printers command); empty: {folder}/LOG/printer-routes.txt.
        QString routesFile;
        // Ports that lead to kitchen screens (port upper-cased to station):
        // their jobs wait for a screen to show them instead of being printed;
        // with no screen of the station connected for screenFallbackSeconds,
        // those not shown yet go to the port's backup printer.
        QMap<QString, QString> screens;
        double screenFallbackSeconds = 30; // INI [PARAM] "KDSFallbackSeconds"
        std::shared_ptr<ScreenPresence> presence;
        // Where its database link notes its state, as "spooler".
        std::shared_ptr<LinkStates> links;
    };

    // The settings of a home: the INI values (defaults when absent or negative).
    static Settings settingsFromIni(const QString& iniFile, const QString& connectionString,
                                    const QString& serverId);

    explicit PrintSpooler(Settings settings, QObject* parent = nullptr);
    ~PrintSpooler() override; // stops
    PrintSpooler(const PrintSpooler&) = delete;
    PrintSpooler& operator=(const PrintSpooler&) = delete;

    void start();
    // Waits for deliveries under way (each is bounded by the port's limits)
    // and for their outcomes to be written.
    void stop();
    bool isRunning() const;

    // There is a new job: look now instead of at the next poll. Any thread.
    void wake();

    // For waiting on the spooler: wake() counts up; idleSince(n) is true once
    // the spooler, having seen wake number n, found nothing left to deliver.
    quint64 wakeCount() const;
    bool idleSince(quint64 wakeNumber) const;

    // The routes file of a home: one line per printer passed over, its name
    // and the printer its jobs go to now, separated by a tab.
    static QString defaultRoutesFile();
    static QMap<QString, QString> readRoutes(const QString& routesFile);

private:
    const Settings settings_;
    const std::shared_ptr<SpoolerProgress> progress_;
    QThread thread_;
    mutable QMutex engineMutex_;           // wake() may come from any thread
    PrintSpoolerEngine* engine_ = nullptr; // lives on thread_, deleted there as it ends
};

} // namespace tcpsrv
