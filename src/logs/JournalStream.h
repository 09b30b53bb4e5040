#pragma once

#include <QString>

namespace tcpsrv {

// syslog priorities as journald reads them from a "<n>" line prefix.
enum class JournalPriority { Error = 3, Warning = 4, Info = 6 };

// Under systemd the standard output is a stream into the journal, and
// JOURNAL_STREAM names it as "device:inode". Lines written there carry their
// priority, so `journalctl -p err` finds the errors; on a terminal or a pipe
// the lines stay exactly as they were.
class JournalStream {
public:
    // True when the descriptor is the stream JOURNAL_STREAM names.
    static bool isJournal(int fd);

    // The text as it is written to the descriptor: into the journal as one
    // line (line breaks become blanks) behind its priority prefix; anywhere
    // else unchanged.
    static QString line(int fd, JournalPriority priority, const QString& text);
};

} // namespace tcpsrv
