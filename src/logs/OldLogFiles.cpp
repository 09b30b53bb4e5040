/*
 * Removes files in the log folder older than a number of days read from the INI. This runs once at
 * start and then each time a 24-hour timer fires. removeNow does nothing until start has set the
 * folder.
 */
#include "logs/OldLogFiles.h"

#include "base/Clock.h"
#include "base/Ini.h"
#include "text/NumericText.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace tcpsrv {

OldLogFiles::OldLogFiles(QObject* parent) : QObject(parent) {
    daily_.setInterval(24 * 60 * 60 * 1000);
    connect(&daily_, &QTimer::timeout, this, &OldLogFiles::removeNow);
}

int OldLogFiles::keepDays(const QString& iniFile) {
    const double days =
        numericValue(ReadIni(iniFile, QStringLiteral("PARAM"), QStringLiteral("LogKeepDays")));
    // Fractions are cut off: 7.9 keeps 7 days. A value below 1, or none at all, gives 90.
    return days >= 1 ? static_cast<int>(days) : kDefaultKeepDays;
}

void OldLogFiles::start(const QString& logFolder, const QString& iniFile) {
    folder_ = logFolder;
    keepDays_ = keepDays(iniFile);
    removeNow();
    daily_.start();
}

void OldLogFiles::removeNow() {
    if (!folder_.isEmpty()) removeOlderThan(folder_, currentDateTime().addDays(-keepDays_));
}

int OldLogFiles::removeOlderThan(const QString& folder, const QDateTime& cutoff) {
    int removed = 0;
    // Hidden files are included and symbolic links skipped. Every matching file in the sub-folders
    // is visited too.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.lastModified() < cutoff && QFile::remove(info.filePath())) ++removed;
    }
    return removed;
}

} // namespace tcpsrv
