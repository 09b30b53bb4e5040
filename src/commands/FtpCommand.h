#pragma once

#include "commands/AdminReply.h"
#include "commands/FtpClient.h"

#include <QString>

namespace tcpsrv {

// The branch shop's FTP account as the branch data transfer job saved it
// (per-user settings "QVSendWNT", "FTP").
struct SavedFtpAccount {
    QString hostIP;
    QString userName;
    QString password;
};

// One FTPGET or FTPPUT, worked out before the transfer: where to connect and
// what to move. The transfer itself runs elsewhere (FtpClient).
struct FtpJob {
    bool download = false;
    FtpServer server;
    QString localFolderText; // the local folder as the reply shows it
    QString localFolder;     // the same on this machine
    QString name;            // remote name or pattern (FTPGET); file name (FTPPUT)
    QString localFile;       // local path of folder + name
};

// The steps of FTPGET and FTPPUT around the transfer: reading the request,
// choosing host and account, checking the local side, and the reply.
class FtpCommand {
public:
    FtpCommand(QString apid, QString folder, QString iniFile, int port = 21);

    struct Plan {
        bool ok = false;
        QString failure;
        FtpJob job;
    };

    // FTPGET: "remote folder, local folder, name or pattern[, host[, user[, password]]]"
    // after six unused characters, all upper-cased. Creates the local folder and
    // removes an old copy of a single file.
    Plan planGet(const QString& data, const QString& clientAddress, const SavedFtpAccount& saved,
                 const QString& dbHost) const;
    // FTPPUT: "local folder, remote folder, file name[, host[, user[, password]]]"
    // after six unused characters, letter case kept.
    Plan planPut(const QString& data, const QString& clientAddress, const SavedFtpAccount& saved) const;

    // The reply once the transfer has ended. A refused transfer names the
    // host and user it tried; the password is shown as "***".
    AdminReply finish(const FtpJob& job, const FtpOutcome& outcome) const;

private:
    QString apid_;
    QString folder_;
    QString iniFile_;
    int port_;
};

} // namespace tcpsrv
