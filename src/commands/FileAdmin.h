#pragma once

#include "commands/AdminReply.h"

#include <QDate>
#include <QString>

#include <optional>

namespace tcpsrv {

// The file work behind LSFILE, RENAME, DELRFL and EXECFL. Clients name files
// as Windows paths; each is mapped to a local one that must stay inside the
// drive, share or home it names, and a path that would leave them is treated
// as one that does not exist. Replies show paths as the client wrote them.
class FileAdmin {
public:
    FileAdmin(QString apid, QString folder, QString iniFile);

    // LSFILE: data is six unused characters, then a folder and a name or pattern.
    AdminReply listFiles(const QString& data) const;
    // RENAME: six unused characters, then "source[,target]"; without a target
    // the file gets today's date before its extension.
    AdminReply rename(const QString& data, const QDate& today) const;
    // DELRFL: a first word, a blank, the path.
    AdminReply remove(const QString& data) const;
    // EXECFL: a first word, a blank, the path. An executable file starts as a
    // detached program, anything else opens with the desktop's "Open"
    // (xdg-open); neither is waited for.
    AdminReply run(const QString& data) const;

private:
    std::optional<QString> local(const QString& clientPath) const;
    std::optional<QString> localFile(const QString& clientPath) const;

    QString apid_;
    QString folder_;
    QString iniFile_;
};

} // namespace tcpsrv
