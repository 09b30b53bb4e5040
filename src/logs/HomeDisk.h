#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tcpsrv {

// Whether the home's disk takes the server's writes. A write that fails for
// want of room (the intake journal's, a log file's) marks the disk full, and
// the first such write says so in one loud entry. The disk has room again
// once every kind of writer that met the full disk has written again (the
// error entries kept meanwhile included): one activity line says so. A log
// line that fits in the last page of its file proves nothing of the
// journal's room, hence the kinds. Any thread.
class HomeDisk {
public:
    enum class Writer { Journal = 1, Log = 2 };

    struct Full {
        QDateTime since;
        QString why; // the file and the system's words
    };

    static std::optional<Full> full();

    // label: the routine whose write failed.
    static void noRoom(Writer writer, const QString& label, const QString& why);
    // A write of this kind succeeded.
    static void written(Writer writer);

    static void resetForTesting();
};

} // namespace tcpsrv
