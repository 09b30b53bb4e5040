#pragma once

#include <QString>
#include <QStringList>

namespace tcpsrv {

// The FTP server a transfer talks to.
struct FtpServer {
    QString host; // name or address; an IPv6 address needs no brackets
    int port = 21;
    QString user;
    QString password;
    QString remoteFolder; // changed into after login; empty: the login folder
};

// Limits that keep a dead or stalled peer from holding a transfer forever.
struct FtpLimits {
    int connectSeconds = 20;  // connecting, and the server connecting back in active mode
    int responseSeconds = 60; // waiting for any one answer of the server
    int stallSeconds = 60;    // giving up when fewer than stallBytes arrive in this time
    int stallBytes = 1;
};

struct FtpOutcome {
    bool ok = false;
    QStringList names; // the remote names fetched, in the order the server listed them
    QString message;   // why it failed, in the words the client is shown
};

// Blocking FTP client on libcurl: active mode, binary transfers. Safe to run
// on any thread; each call makes and closes its own connection.
class FtpClient {
public:
    explicit FtpClient(FtpServer server, FtpLimits limits = {});

    // Fetches every plain file matching the name or pattern ("*", "?") into
    // the local folder, each under the file-name part of its remote name,
    // replacing what is there. A file is only put in place once it has been
    // received whole.
    FtpOutcome download(const QString& localFolder, const QString& pattern) const;

    // Sends the local file under the remote name.
    FtpOutcome upload(const QString& localFile, const QString& remoteName) const;

private:
    FtpServer server_;
    FtpLimits limits_;
};

} // namespace tcpsrv
