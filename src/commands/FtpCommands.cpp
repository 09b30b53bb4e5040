#include "commands/FtpCommands.h"

#include "base/Ini.h"
#include "base/ProcessSettings.h"
#include "base/UserSettings.h"
#include "commands/FtpCommand.h"
#include "commands/FtpTransfer.h"
#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "protocol/CommandTable.h"
#include "protocol/ConnectionSlot.h"
#include "protocol/ConsoleState.h"
#include "protocol/PendingReply.h"

namespace tcpsrv {

namespace {

SavedFtpAccount savedAccount() {
    const QString app = QStringLiteral("QVSendWNT");
    const QString section = QStringLiteral("FTP");
    return SavedFtpAccount{GetUserSetting(app, section, QStringLiteral("FtpHostIP")),
                           GetUserSetting(app, section, QStringLiteral("FtpUserName")),
                           GetUserSetting(app, section, QStringLiteral("FtpPassword"))};
}

// Port 21 unless "PARAM"/"FtpPort" names another (a branch behind a port
// forward, or the tests' own server).
FtpCommand ftpCommand(const CommandRequest& r) {
    const ProcessSettings& g = processSettings();
    bool ok = false;
    const int port = ReadIni(g.IniFile, QStringLiteral("PARAM"), QStringLiteral("FtpPort")).toInt(&ok);
    return FtpCommand(r.state.APID, g.Folder, g.IniFile, ok && port > 0 && port < 65536 ? port : 21);
}

// Runs the planned transfer off the service thread and finishes the deferred
// reply with its outcome once it is back.
bool runTransfer(CommandRequest& r, const FtpCommand& command, const FtpJob& job) {
    std::shared_ptr<PendingReply> reply = r.defer();
    auto* transfer = new FtpTransfer([job] {
        const FtpClient client(job.server);
        return job.download ? client.download(job.localFolder, job.name)
                            : client.upload(job.localFile, job.name);
    });
    QObject::connect(transfer, &FtpTransfer::finished, transfer,
                     [transfer, reply, command, job](const FtpOutcome& outcome) {
                         transfer->deleteLater();
                         if (!outcome.message.isEmpty()) WriteLog(outcome.message);
                         const AdminReply answer = command.finish(job, outcome);
                         if (!answer.ok) {
                             QuietError(
                                 (job.download ? QStringLiteral("FTP_GetDir-") : QStringLiteral("FTP_put-")) +
                                     job.name,
                                 OpError{ErrNo::FileAccess, answer.text});
                             reply->fail(answer.text);
                             return;
                         }
                         reply->send(answer.text);
                         reply->succeed();
                     });
    transfer->start();
    return true;
}

bool MsgFTPGet(CommandRequest& r) {
    const FtpCommand command = ftpCommand(r);
    const FtpCommand::Plan plan =
        command.planGet(r.data, r.slot.remoteAddress(), savedAccount(), r.state.DbHost);
    if (!plan.ok) {
        r.failure = plan.failure;
        return false;
    }
    return runTransfer(r, command, plan.job);
}

bool MsgFTPPut(CommandRequest& r) {
    const FtpCommand command = ftpCommand(r);
    const FtpCommand::Plan plan = command.planPut(r.data, r.slot.remoteAddress(), savedAccount());
    if (!plan.ok) {
        r.failure = plan.failure;
        return false;
    }
    return runTransfer(r, command, plan.job);
}

} // namespace

void registerFtpCommands(CommandTable& table) {
    table.setHandler(QStringLiteral("FTPGET"), MsgFTPGet);
    table.setHandler(QStringLiteral("FTPPUT"), MsgFTPPut);
}

} // namespace tcpsrv
