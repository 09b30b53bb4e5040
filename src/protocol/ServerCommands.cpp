/*
 * Handles three console commands through the command table. LSINFO reports the machine name, host
 * IP, version and shutdown time. UPDPWD and SHUTTM take the text after the first blank, save it as
 * a user setting, and only then copy it into the console state. Each handler returns false with
 * r.failure set on bad input or a failed save. Otherwise it returns the result of sending a "00"
 * envelope under its reply header.
 */
#include "protocol/ServerCommands.h"

#include "host/ConsoleState.h"
#include "host/SystemNames.h"
#include "host/UserSettings.h"
#include "logs/ErrorLog.h"
#include "protocol/CheckTime.h"
#include "protocol/CommandTable.h"
#include "protocol/Envelope.h"
#include "text/Blanks.h"

namespace tcpsrv {

namespace {

const QString kFormatWrong = QStringLiteral("指令格式錯誤");

// "first-word rest": the rest, trimmed; false when there is no blank.
bool secondWord(const QString& data, QString* rest) {
    // For "UPDPWD secret" the blank is at 6 and rest becomes "secret"; a bare "UPDPWD" has no
    // blank and is a format error.
    const qsizetype blank = data.indexOf(QLatin1Char(' '));
    if (blank < 0) return false;
    *rest = trimBlanks(data.mid(blank + 1));
    return true;
}

bool MsgLsInfo(CommandRequest& r) {
    const QString eol = QStringLiteral("\r\n");
    const QString text = QStringLiteral("Computer Name :") + machineName() + eol + QStringLiteral("IP :") + r.state.HostIP +
                         eol + QStringLiteral("Version :4.4") + eol + QStringLiteral("ShutDownTime :") +
                         r.state.ShutDownTime;
    return r.send(envelope(r.replyHeader(QStringLiteral("LSINFO")), QStringLiteral("00"), kNoCount, text));
}

bool MsgUpdPwd(CommandRequest& r) {
    QString password;
    if (!secondWord(r.data, &password)) {
        r.failure = kFormatWrong;
        return false;
    }
    // "UPDPWD " passes the format check with an empty rest, so it is refused here.
    if (password.isEmpty()) {
        r.failure = QStringLiteral("密碼不可為空值或空白");
        return false;
    }
    if (!SaveUserSetting(QStringLiteral("Zelo"), settingsSection(), QStringLiteral("LoginPWD"), password)) {
        LoudError(QStringLiteral("fmTCPSrv_MsgUpdPwd"),
                  OpError{ErrNo::FileAccess, QStringLiteral("無法儲存使用者設定: ") + UserSettings::defaultPath()});
        r.failure = QStringLiteral("無法儲存使用者設定");
        return false;
    }
    // The password changes in memory only after the save succeeded, so a failed save keeps the old
    // one.
    r.state.ConnectionPassword = password;
    return r.send(envelope(r.replyHeader(QStringLiteral("UPDPWD")), QStringLiteral("00"), kNoCount,
                           QStringLiteral("成功更改密碼")));
}

bool MsgShutTM(CommandRequest& r) {
    QString time;
    if (!secondWord(r.data, &time)) {
        r.failure = kFormatWrong;
        return false;
    }
    // CheckTime writes its own failure text into r.failure when the time is refused.
    if (!CheckTime(time, r.failure, true)) return false;
    if (!SaveUserSetting(QStringLiteral("ZORBINE"), settingsSection(), QStringLiteral("ShutDownTime"), time)) {
        LoudError(QStringLiteral("fmTCPSrv_MsgShutTM"),
                  OpError{ErrNo::FileAccess, QStringLiteral("無法儲存使用者設定: ") + UserSettings::defaultPath()});
        r.failure = QStringLiteral("無法儲存使用者設定");
        return false;
    }
    r.state.ShutDownTime = time;
    return r.send(envelope(r.replyHeader(QStringLiteral("ShutTM")), QStringLiteral("00"), kNoCount,
                           QStringLiteral("設定成功")));
}

} // namespace

void registerServerCommands(CommandTable& table) {
    table.setHandler(QStringLiteral("LSINFO"), MsgLsInfo);
    table.setHandler(QStringLiteral("UPDPWD"), MsgUpdPwd);
    table.setHandler(QStringLiteral("SHUTTM"), MsgShutTM);
}

} // namespace tcpsrv
