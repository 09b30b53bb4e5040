#pragma once

#include <QByteArray>
#include <QString>

namespace tcpsrv {

// The activity trace and the error log are kept as FILE, FILE.1 ... FILE.5,
// newest first, instead of being thrown away: after a crash and a restart the
// log of the crash is still there.
class LogRotation {
public:
    static constexpr int kKeptFiles = 5;
    static constexpr qint64 kStartUpLimitBytes = 100 * 1024;
    static constexpr double kDefaultRunningLimitMB = 50;

    // FILE becomes FILE.1, FILE.1 becomes FILE.2 and so on; the oldest beyond
    // FILE.5 goes. False when FILE could not be moved away.
    static bool rotate(const QString& path);

    // At start-up a file larger than 102,400 bytes is moved aside the same way.
    static void rotateIfLargerThanStartUpLimit(const QString& path);

    // The size a log may reach while the server runs, from INI [PARAM]
    // "LogMaxMB" (megabytes, fractions allowed; empty or not above 0: 50).
    static void readRunningLimit(const QString& iniFile);
    static qint64 runningLimitBytes();

    // Appends one entry with a single write, creating the file when missing.
    // When the entry would take a non-empty file beyond the running limit the
    // file is rotated first, so every entry lands whole in exactly one file.
    // False with the reason when the file cannot be written; noRoom says
    // whether for want of room on the disk. A write cut short is taken back:
    // the file never holds part of an entry.
    static bool appendEntry(const QString& path, const QByteArray& entry, QString* why = nullptr,
                            bool* noRoom = nullptr);
};

} // namespace tcpsrv
