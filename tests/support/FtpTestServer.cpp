/*
 * Runs the FTP server script under python3 and learns its port from the first line the script
 * prints; the child lives as long as the object and is killed, if still running, when it goes.
 */
#include "support/FtpTestServer.h"

namespace tcpsrv::test {

FtpTestServer::~FtpTestServer() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
}

bool FtpTestServer::start(const QString& root, const QString& user, const QString& password,
                          int bytesPerSecond) {
    QStringList args{QStringLiteral(TCPSRV_FTP_SERVER_SCRIPT), root, user, password};
    if (bytesPerSecond > 0) args << QString::number(bytesPerSecond);
    process_.start(QStringLiteral("/usr/bin/python3"), args);
    if (!process_.waitForStarted(10000)) return false;
    // Waits until a whole line is buffered, each wait up to ten seconds, so a script that stays
    // silent fails the start.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(10000)) return false;
    }
    port_ = process_.readLine().trimmed().toInt();
    return port_ > 0;
}

QString FtpTestServer::log() {
    return QString::fromUtf8(process_.readAllStandardError());
}

} // namespace tcpsrv::test
