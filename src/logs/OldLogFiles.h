#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

namespace tcpsrv {

// Keeps the LOG folder (previews, daily files) from filling the disk: files
// older than INI [PARAM] "LogKeepDays" (default 90) are removed when the
// service starts and once a day after that.
class OldLogFiles : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultKeepDays = 90;

    explicit OldLogFiles(QObject* parent = nullptr);

    // Reads the INI, removes the old files now and arms the daily run.
    void start(const QString& logFolder, const QString& iniFile);

    static int keepDays(const QString& iniFile);

    // Removes every file under the folder (sub-folders included) last
    // modified before the cutoff; folders stay. Returns how many went.
    static int removeOlderThan(const QString& folder, const QDateTime& cutoff);

private:
    void removeNow();

    QString folder_;
    int keepDays_ = kDefaultKeepDays;
    QTimer daily_;
};

} // namespace tcpsrv
