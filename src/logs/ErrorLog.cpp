#include "logs/ErrorLog.h"

#include "base/Clock.h"
#include "base/ProcessSettings.h"
#include "logs/HomeDisk.h"
#include "logs/LogHub.h"
#include "logs/LogRotation.h"
#include "logs/SecretMask.h"
#include "text/Big5.h"
#include "text/ControlChars.h"

#include <QMutex>

#include <deque>

namespace tcpsrv {

namespace {

const QString kEol = QStringLiteral("\r\n");

// Numbers are written with a sign position: a blank for zero and above.
QString signedNumber(int n) {
    return n < 0 ? QString::number(n) : QLatin1Char(' ') + QString::number(n);
}

struct KeptEntries {
    QMutex mutex;
    std::deque<QByteArray> records; // whole records, oldest first
    qsizetype lost = 0;             // pushed out by newer ones
};

KeptEntries& kept() {
    static KeptEntries entries;
    return entries;
}

enum class Appended { Written, NoRoom, Failed };

// The entries kept, then this record (when there is one), in one write, so
// they land in order and whole. Under the lock: entries of other threads
// wait, and never come between.
Appended appendWithKept(const QString& file, const QByteArray& record, QString* why, bool* wroteKept) {
    KeptEntries& k = kept();
    QMutexLocker lock(&k.mutex);
    *wroteKept = !k.records.empty() || k.lost > 0;
    QByteArray bytes;
    if (k.lost > 0)
        bytes += errorRecordBytes(
            currentDateTime(), QStringLiteral("ErrorLog"),
            OpError{ErrNo::DiskFull,
                    QStringLiteral("%1 older entries made while the disk was full are lost").arg(k.lost)});
    for (const QByteArray& r : k.records)
        bytes += r;
    bytes += record;
    if (bytes.isEmpty()) return Appended::Written;
    bool noRoom = false;
    if (LogRotation::appendEntry(file, bytes, why, &noRoom)) {
        k.records.clear();
        k.lost = 0;
        return Appended::Written;
    }
    *wroteKept = false;
    // Any other failure loses the record, as it always did.
    if (!noRoom) return Appended::Failed;
    if (!record.isEmpty()) k.records.push_back(record);
    if (static_cast<qsizetype>(k.records.size()) > kKeptErrorEntries) {
        k.records.pop_front();
        ++k.lost;
    }
    return Appended::NoRoom;
}

void appendRecord(const QString& label, const OpError& error) {
    LogHub::instance().publishErrorEntry(errorMessageText(label, error));
    const QString& file = processSettings().ErrFile;
    if (file.isEmpty()) return;
    QString why;
    bool wroteKept = false;
    switch (appendWithKept(file, errorRecordBytes(currentDateTime(), label, error), &why, &wroteKept)) {
    case Appended::Written:
        HomeDisk::written(HomeDisk::Writer::Log);
        break;
    case Appended::NoRoom:
        HomeDisk::noRoom(HomeDisk::Writer::Log, QStringLiteral("ErrorLog"),
                         file + QStringLiteral(": ") + why);
        break;
    case Appended::Failed:
        break;
    }
}

} // namespace

bool writeKeptErrorEntries(bool* wrote) {
    bool wroteKept = false;
    const QString& file = processSettings().ErrFile;
    const bool written =
        file.isEmpty() || appendWithKept(file, QByteArray(), nullptr, &wroteKept) == Appended::Written;
    if (wrote) *wrote = wroteKept;
    return written;
}

qsizetype keptErrorEntries() {
    KeptEntries& k = kept();
    QMutexLocker lock(&k.mutex);
    return static_cast<qsizetype>(k.records.size());
}

QString errorMessageText(const QString& label, const OpError& error) {
    // The description often carries client text (a statement, a name): its
    // control characters are written out so the record keeps its six lines.
    return QStringLiteral("處理程序: (") + escapeControlCharacters(label) + QLatin1Char(')') + kEol +
           QStringLiteral("執行錯誤, 代碼: ") + signedNumber(error.number) + kEol + QStringLiteral("訊息: ") +
           kEol + QStringLiteral("     ") + escapeControlCharacters(maskSecrets(error.description)) + kEol +
           kEol;
}

QByteArray errorRecordBytes(const QDateTime& when, const QString& label, const OpError& error) {
    const QString first = QStringLiteral("**記錄時間 - ") +
                          when.toString(QStringLiteral("yy/MM/dd, HH:mm:ss")) + QLatin1Char(' ') + kEol;
    return toBig5(first + errorMessageText(label, error));
}

void QuietError(const QString& label, const OpError& error) {
    appendRecord(label, error);
}

void LoudError(const QString& label, const OpError& error) {
    appendRecord(label, error);
    LogHub::instance().publishLoudError(errorMessageText(label, error).trimmed());
}

void writeErrorEntry(const OpError& error, const QString& boundaryLabel) {
    const QString& label = error.label.isEmpty() ? boundaryLabel : error.label;
    if (error.loud)
        LoudError(label, error);
    else
        QuietError(label, error);
}

void writeErrorEntries(const OpErrors& errors, const QString& boundaryLabel) {
    for (const OpError& error : errors)
        writeErrorEntry(error, boundaryLabel);
}

} // namespace tcpsrv
