#pragma once

#include "commands/AdminReply.h"

#include <QDateTime>
#include <QString>

namespace tcpsrv {

// RTMSGF: a client's message appended to the shop's daily message file
// "MSGyyyyMMdd.txt" in the data folder of the main database.
class DailyMessageFile {
public:
    // The data folder follows the database kind: a database kept in a file
    // (Jet, SQLite) has it beside a shared file ("\\HOST\SHARE\...") or in
    // "C:\QV35\DAT"; a database server has it on its own "QV35" share.
    static QString dataFolder(const QString& kindKey, const QString& dataSource);

    DailyMessageFile(QString apid, QString folder, QString iniFile);

    // Appends the time, CR LF, the message and CR LF in code page 950.
    AdminReply append(const QString& message, const QString& kindKey, const QString& dataSource,
                      const QDateTime& now) const;

private:
    QString apid_;
    QString folder_;
    QString iniFile_;
};

} // namespace tcpsrv
