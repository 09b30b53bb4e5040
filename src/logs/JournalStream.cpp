/*
 * Checks whether a descriptor is the systemd journal stream by comparing its device and inode with
 * the "device:inode" pair in JOURNAL_STREAM. Only when it is does the text get flattened to one
 * line behind a "<n>" syslog priority.
 */
#include "logs/JournalStream.h"

#include <QByteArray>
#include <QRegularExpression>

#include <sys/stat.h>

namespace tcpsrv {

bool JournalStream::isJournal(int fd) {
    const QByteArray named = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = named.indexOf(':');
    // With no colon, or a colon in the first place, there is no device number, so the descriptor
    // counts as no journal.
    if (colon <= 0) return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = named.left(colon).toULongLong(&deviceOk);
    const qulonglong inode = named.mid(colon + 1).toULongLong(&inodeOk);
    struct stat st {};
    if (!deviceOk || !inodeOk || ::fstat(fd, &st) != 0) return false;
    return static_cast<qulonglong>(st.st_dev) == device && static_cast<qulonglong>(st.st_ino) == inode;
}

QString JournalStream::line(int fd, JournalPriority priority, const QString& text) {
    if (!isJournal(fd)) return text;
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    QString flat = text.trimmed();
    flat.replace(lineBreaks, QStringLiteral(" "));
    // For example "a\r\n  b" at Error is trimmed, its line break and the blanks around it become
    // one blank, and "<3>a b" is written.
    return QLatin1Char('<') + QString::number(static_cast<int>(priority)) + QLatin1Char('>') + flat;
}

} // namespace tcpsrv
