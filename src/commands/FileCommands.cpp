#include "commands/FileCommands.h"

#include "base/Clock.h"
#include "base/ProcessSettings.h"
#include "base/UserSettings.h"
#include "commands/DailyMessageFile.h"
#include "commands/FileAdmin.h"
#include "logs/ErrorLog.h"
#include "protocol/CommandTable.h"
#include "protocol/ServiceContext.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace tcpsrv {

namespace {

FileAdmin fileAdmin(const CommandRequest& r) {
    const ProcessSettings& g = processSettings();
    return FileAdmin(r.state.APID, g.Folder, g.IniFile);
}

bool answer(CommandRequest& r, const AdminReply& reply) {
    if (!reply.ok) {
        r.failure = reply.text;
        return false;
    }
    return r.send(reply.text);
}

bool MsgLsFile(CommandRequest& r) {
    return answer(r, fileAdmin(r).listFiles(r.data));
}
bool MsgRename(CommandRequest& r) {
    return answer(r, fileAdmin(r).rename(r.data, currentDateTime().date()));
}
bool MsgDeleteFile(CommandRequest& r) {
    return answer(r, fileAdmin(r).remove(r.data));
}
bool MsgExecFile(CommandRequest& r) {
    return answer(r, fileAdmin(r).run(r.data));
}

bool MsgRealTimeMsgFile(CommandRequest& r) {
    const ProcessSettings& g = processSettings();
    const DbConnection& main = r.context.db.main;
    return answer(r, DailyMessageFile(r.state.APID, g.Folder, g.IniFile)
                         .append(r.data, main.kindKey(), main.dataSource(), currentDateTime()));
}

// Leaves the restarter what to start, starts it when the installation has
// one, and ends the server; without a restarter the server starts itself
// again in place.
bool MsgReStart(CommandRequest& r) {
    const QString label = QStringLiteral("fmTCPSrv_MsgReStart");
    const ProcessSettings& g = processSettings();
    const QString app = QStringLiteral("ZORBINE");
    const QString section = QStringLiteral("StartProg");
    if (!SaveUserSetting(app, section, QStringLiteral("ProgName"), QCoreApplication::applicationFilePath()) ||
        !SaveUserSetting(app, section, QStringLiteral("WaitSeconds"), QStringLiteral("60"))) {
        LoudError(label, OpError{ErrNo::FileAccess,
                                 QStringLiteral("無法儲存使用者設定: ") + UserSettings::defaultPath()});
        r.failure.clear();
        return false;
    }
    const QFileInfo restarter(g.Folder + QStringLiteral("/StartProg"));
    const bool viaRestarter = restarter.isFile() && restarter.isExecutable();
    if (viaRestarter && !QProcess::startDetached(restarter.absoluteFilePath(), {}, g.Folder)) {
        LoudError(label,
                  OpError{ErrNo::FileNotFound, QStringLiteral("無法執行 ") + restarter.absoluteFilePath()});
        r.failure.clear();
        return false;
    }
    if (!SaveUserSetting(QStringLiteral("Zelo"), settingsSection(), QStringLiteral("LoginPWD"),
                         r.state.ConnectionPassword))
        QuietError(label, OpError{ErrNo::FileAccess,
                                  QStringLiteral("無法儲存使用者設定: ") + UserSettings::defaultPath()});
    QString why = QStringLiteral("no restart available");
    if (r.context.endForRestart && r.context.endForRestart(!viaRestarter, &why)) return true;
    LoudError(label, OpError{ErrNo::InvalidCall, why});
    r.failure.clear();
    return false;
}

} // namespace

void registerFileCommands(CommandTable& table) {
    table.setHandler(QStringLiteral("LSFILE"), MsgLsFile);
    table.setHandler(QStringLiteral("RENAME"), MsgRename);
    table.setHandler(QStringLiteral("DELRFL"), MsgDeleteFile);
    table.setHandler(QStringLiteral("EXECFL"), MsgExecFile);
    table.setHandler(QStringLiteral("RSTART"), MsgReStart);
    table.setHandler(QStringLiteral("RTMSGF"), MsgRealTimeMsgFile);
}

} // namespace tcpsrv
