#pragma once

#include <QProcess>
#include <QString>

namespace tcpsrv::test {

// A real FTP server (pyftpdlib) on 127.0.0.1 at a free port, serving one
// folder to one account; ended with the object.
class FtpTestServer {
public:
    FtpTestServer() = default;
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    // A rate above 0 throttles every data connection to that many bytes a second.
    bool start(const QString& root, const QString& user, const QString& password, int bytesPerSecond = 0);
    int port() const { return port_; }
    QString log(); // what the server wrote, for failure messages

private:
    QProcess process_;
    int port_ = 0;
};

} // namespace tcpsrv::test
