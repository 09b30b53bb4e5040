#include "commands/ServerCommands.h"

#include "base/ProcessSettings.h"
#include "base/SystemNames.h"
#include "base/UserSettings.h"
#include "commands/CheckTime.h"
#include "commands/ReadOnlyCommand.h"
#include "db/ReplyContext.h"
#include "logs/ErrorLog.h"
#include "protocol/CommandTable.h"
#include "protocol/Envelope.h"
#include "protocol/OrderDesk.h"
#include "protocol/PendingReply.h"
#include "protocol/ServiceContext.h"
#include "text/Blanks.h"
#include "text/ControlChars.h"

#include <any>
#include <memory>
#include <optional>

namespace tcpsrv {

namespace {

const QString kFormatWrong = QStringLiteral("指令格式錯誤");

// "first-word rest": the rest, trimmed; false when there is no blank.
bool secondWord(const QString& data, QString* rest) {
    const qsizetype blank = data.indexOf(QLatin1Char(' '));
    if (blank < 0) return false;
    *rest = trimBlanks(data.mid(blank + 1));
    return true;
}

const QString kNotConnected = QStringLiteral("資料庫尚未連線");

// "SQL4.4" / "JET4.4" for the main database, "_SQL" / "_JET" for the menu one.
QString kindVersion(const DbConnection& connection, const char* sql, const char* jet) {
    const QString kind = connection.providerName().left(7).toUpper();
    if (kind == QLatin1String("SQLOLED")) return QLatin1String(sql);
    if (kind == QLatin1String("MICROSO")) return QLatin1String(jet);
    return {};
}

bool MsgTCPCNT(CommandRequest& r) {
    DbConnection& main = r.context.db.main;
    // A database that is away for a moment does not keep pads from logging
    // in: their commands fail on their own until it is back.
    if (!main.isHeld()) {
        QuietError(QStringLiteral("fmTCPSrv_MsgTCPCNT"), OpError{ErrNo::Database, kNotConnected});
        r.failure = kNotConnected;
        return false;
    }
    QString version = kindVersion(main, "SQL4.4", "JET4.4");
    if (r.context.db.menuAvailable()) version += kindVersion(r.context.db.menu, "_SQL", "_JET");
    return r.send(envelope(r.replyHeader(QStringLiteral("TCPCNT")), QStringLiteral("00"), kNoCount, version));
}

// The connection a database command runs on: the menu one for selector "04".
DbConnection* connectionFor(ShopDatabase& db, const QString& selector, QString* failure) {
    if (selector == QLatin1String("04")) {
        if (db.menuAvailable()) return &db.menu;
        *failure = QStringLiteral("菜單資料庫未連線");
        return nullptr;
    }
    if (db.main.isHeld()) return &db.main;
    *failure = kNotConnected;
    return nullptr;
}

// What a SERVER statement came to: its row count, or why it failed.
struct StatementDone {
    qint64 count = -1;
    std::optional<OpError> error;
};

StatementDone runStatement(DbConnection& db, const QString& sql) {
    DbResult result = db.execute(sql);
    if (!result.ok()) return StatementDone{-1, result.error()};
    StatementDone done{result.affectedRows(), std::nullopt};
    result.close();
    return done;
}

bool MsgServer(CommandRequest& r) {
    const QString label = QStringLiteral("fmTCPSrv_MsgServer");
    DbConnection* db = connectionFor(r.context.db, r.selector, &r.failure);
    if (!db) {
        QuietError(label, OpError{ErrNo::Database, r.failure});
        return false;
    }
    // The statement takes its turn on the order writer, with the orders, on
    // the writer's own connection to its database: a statement over
    // millions of rows holds nobody else, and this client's next requests
    // wait for its reply. It takes a small share of a busy machine.
    const bool onMenu = db == &r.context.db.menu;
    const std::shared_ptr<PendingReply> reply = r.defer();
    const QString header = r.replyHeader(QStringLiteral("SERVER"));
    r.context.writer.runInBackground(
        [sql = r.data, onMenu](OrderDesk& desk) {
            if (!onMenu) return std::any(runStatement(desk.db, sql));
            if (!desk.menu)
                return std::any(StatementDone{
                    -1, OpError{ErrNo::Database, QStringLiteral("菜單資料庫未連線"), QString()}});
            return std::any(runStatement(*desk.menu, sql));
        },
        [reply, header, label](const std::any& answer) {
            const auto* done = std::any_cast<StatementDone>(&answer);
            if (!done) {
                reply->fail(QString());
                return;
            }
            if (done->error) {
                QuietError(label, *done->error);
                reply->fail(done->error->description);
                return;
            }
            reply->send(header + QStringLiteral("00") + countField(done->count) + kEtx);
            reply->succeed();
        });
    return true;
}

// The menu database's users, read on the read-only pool: another program
// holding the menu database's lock holds only the terminal that asked.
bool GetUserList(ReplyContext& c) {
    const QString label = QStringLiteral("fmTCPSrv_MsgGetUser");
    c.failure.clear();
    const auto failed = [&](const OpError& error) {
        QuietError(label, error);
        c.failure = error.description;
        return false;
    };
    DbResult rows = c.db.execute(QStringLiteral("Select UserID , UserName , UserPWD From ID_User ") +
                                 QStringLiteral(" Order by GrpID , UserID "));
    if (!rows.ok()) return failed(rows.error());
    const QString header = c.header(QStringLiteral("GetUsr")) + QStringLiteral("00") + kNoCount;
    if (!rows.next()) {
        if (!rows.ok()) return failed(rows.error());
        return c.send(header) && c.send(QString(kEtx));
    }
    QStringList names;
    for (int i = 0; i < rows.fieldCount(); ++i)
        names << rows.fieldName(i);
    // A client that left, or was cut for not reading: nobody takes the rest.
    if (!c.send(header + names.join(QLatin1Char('\t')) + QLatin1Char(';'))) return false;
    int records = 0;
    do {
        const QString line =
            rows.text(0) + QLatin1Char('\t') + rows.text(1) + QLatin1Char('\t') + rows.text(2);
        if (!c.sendGathered(records == 0 ? line : QLatin1Char(';') + line)) return false;
        ++records;
    } while (rows.next());
    if (!rows.ok()) {
        // The rows gathered so far go first, then the failure envelope.
        c.flushGathered();
        return failed(rows.error());
    }
    return c.send(QStringLiteral(";RECORD_") + QString::number(records)) && c.send(QString(kEtx));
}

bool MsgGetUser(CommandRequest& r) {
    if (!r.context.db.menuAvailable()) {
        r.failure = QStringLiteral("菜單資料庫未連線");
        QuietError(QStringLiteral("fmTCPSrv_MsgGetUser"), OpError{ErrNo::Database, r.failure});
        return false;
    }
    return runReadOnly(r, QueryDatabase::Menu, GetUserList);
}

bool MsgLsInfo(CommandRequest& r) {
    const QString eol = QStringLiteral("\r\n");
    const QString text = QStringLiteral("Computer Name :") + machineName() + eol + QStringLiteral("IP :") +
                         r.state.HostIP + eol + QStringLiteral("Version :4.4") + eol +
                         QStringLiteral("ShutDownTime :") + r.state.ShutDownTime;
    return r.send(envelope(r.replyHeader(QStringLiteral("LSINFO")), QStringLiteral("00"), kNoCount, text));
}

// The value after the first word of the data; a format failure when the
// data has no blank.
bool takeSecondWord(CommandRequest& r, QString* value) {
    if (secondWord(r.data, value)) return true;
    r.failure = kFormatWrong;
    return false;
}

// Keeps a changed value in the user's settings; when the store cannot be
// written the operator hears of it and the client gets the refusal.
bool keepSetting(CommandRequest& r, const QString& label, const QString& application, const QString& key,
                 const QString& value) {
    if (SaveUserSetting(application, settingsSection(), key, value)) return true;
    LoudError(label, OpError{ErrNo::FileAccess,
                             QStringLiteral("無法儲存使用者設定: ") + UserSettings::defaultPath()});
    r.failure = QStringLiteral("無法儲存使用者設定");
    return false;
}

bool MsgUpdPwd(CommandRequest& r) {
    QString password;
    if (!takeSecondWord(r, &password)) return false;
    if (password.isEmpty()) {
        r.failure = QStringLiteral("密碼不可為空值或空白");
        return false;
    }
    // The settings file keeps one line per value: a password with a line
    // break would come back from it as another password after a restart.
    if (hasControlCharacters(password)) {
        r.failure = QStringLiteral("密碼不可含控制字元");
        return false;
    }
    if (!keepSetting(r, QStringLiteral("fmTCPSrv_MsgUpdPwd"), QStringLiteral("Zelo"),
                     QStringLiteral("LoginPWD"), password))
        return false;
    r.state.ConnectionPassword = password;
    return r.send(envelope(r.replyHeader(QStringLiteral("UPDPWD")), QStringLiteral("00"), kNoCount,
                           QStringLiteral("成功更改密碼")));
}

bool MsgShutTM(CommandRequest& r) {
    QString time;
    if (!takeSecondWord(r, &time)) return false;
    if (!CheckTime(time, r.failure, true)) return false;
    if (!keepSetting(r, QStringLiteral("fmTCPSrv_MsgShutTM"), QStringLiteral("ZORBINE"),
                     QStringLiteral("ShutDownTime"), time))
        return false;
    r.state.ShutDownTime = time;
    return r.send(envelope(r.replyHeader(QStringLiteral("ShutTM")), QStringLiteral("00"), kNoCount,
                           QStringLiteral("設定成功")));
}

} // namespace

void registerServerCommands(CommandTable& table) {
    table.setHandler(QStringLiteral("TCPCNT"), MsgTCPCNT);
    table.setHandler(QStringLiteral("SERVER"), MsgServer);
    table.setHandler(QStringLiteral("GETUSR"), MsgGetUser);
    table.setHandler(QStringLiteral("LSINFO"), MsgLsInfo);
    table.setHandler(QStringLiteral("UPDPWD"), MsgUpdPwd);
    table.setHandler(QStringLiteral("SHUTTM"), MsgShutTM);
}

} // namespace tcpsrv
