#include "protocol/Dispatcher.h"

#include "base/Clock.h"
#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "logs/SecretMask.h"
#include "protocol/ConnectionSlot.h"
#include "protocol/Envelope.h"
#include "protocol/PendingReply.h"
#include "protocol/ServiceContext.h"
#include "text/Blanks.h"

#include <exception>
#include <optional>
#include <utility>

namespace tcpsrv {

namespace {

const QString kWrongPassword = QStringLiteral("連線密碼錯誤");

} // namespace

Dispatcher::Dispatcher(ServiceContext& context, CommandTable& table) : context_(context), table_(table) {}

QString Dispatcher::maskedForLog(const QString& message) {
    const QString command = message.mid(4, 6).toUpper();
    if (command == QLatin1String("TCPCNT") || command == QLatin1String("UPDPWD"))
        return message.left(12) + (message.size() > 12 ? QStringLiteral("***") : QString());
    // A statement may carry a password in any column: its values stay out of the log.
    if (command == QLatin1String("SERVER") || command == QLatin1String("SELECT"))
        return message.left(12) + maskSqlLiterals(message.mid(12));
    return message;
}

bool Dispatcher::checkLogin(ConnectionSlot& slot, const QString& header, const QString& data,
                            const QString& password) {
    const QString address = slot.remoteAddress();
    const QDateTime now = currentDateTime();
    const bool addressLocked = guard_.locked(address, now);
    if (!addressLocked && data.toUpper() == password) {
        slot.setLoginTag(data.toUpper());
        return true;
    }
    slot.setLoginTag(std::nullopt);
    slot.send(envelope(header, QStringLiteral("01"), kNoCount, kWrongPassword));
    if (addressLocked) {
        // Even the right password waits out the lock.
        slot.closeAfterReply();
        return false;
    }
    const int wrongHere = slot.noteWrongPassword();
    QString lockOut;
    if (guard_.recordWrong(address, now))
        lockOut = QStringLiteral("連線密碼錯誤過多, 此位址鎖定%1秒").arg(LoginGuard::kWindowSeconds);
    else if (wrongHere >= LoginGuard::kWrongPerConnection)
        lockOut = QStringLiteral("連線密碼錯誤%1次, 中斷連線").arg(wrongHere);
    if (!lockOut.isEmpty()) {
        WriteFGLog(slot.logKind(), lockOut);
        QuietError(QStringLiteral("fmTCPSrv_ExecMsg"),
                   OpError{ErrNo::InvalidCall, lockOut + QStringLiteral(": ") + address});
        slot.closeAfterReply();
    }
    return false;
}

// The boundary of a command: the failures the handler handed back are
// written, one entry each, and a fault of any kind that escapes it is its
// command's failure: the client gets the failure envelope and the service
// goes on.
bool Dispatcher::runHandler(const CommandTable::Command& entry, CommandRequest& request) {
    const QString label = QStringLiteral("fmTCPSrv_ExecMsg");
    std::optional<QString> fault;
    bool answered = false;
    try {
        answered = entry.handler(request);
    } catch (const std::exception& e) {
        fault = QString::fromLocal8Bit(e.what());
    } catch (...) {
        fault = QStringLiteral("unknown fault");
    }
    writeErrorEntries(std::exchange(request.errors, OpErrors()), label);
    if (!fault) return answered;
    QuietError(label, OpError{ErrNo::InvalidCall, QStringLiteral("%1: %2").arg(entry.word, *fault)});
    request.failure = *fault;
    return false;
}

bool Dispatcher::refuse(ConnectionSlot& slot, const QString& header, const QString& code, const QString& text,
                        QString* reply) {
    slot.send(envelope(header, code, kNoCount, text));
    if (reply) *reply = text;
    return false;
}

bool Dispatcher::ExecMsg(const QString& message, ConnectionSlot& slot, QString* reply) {
    if (reply) reply->clear();
    const QString password = context_.console.ConnectionPassword.toUpper();
    const QString systemCode = message.left(4);
    const QString command = message.mid(4, 6);
    const QString upperCommand = command.toUpper();
    const QString selector = message.mid(10, 2);
    const QString data = trimBlanks(message.mid(12));
    const QString header = systemCode + command;

    // A slot counts as logged in only after a successful login on its
    // current connection, even when the password is empty.
    if (upperCommand == QLatin1String("TCPCNT")) {
        if (!checkLogin(slot, header, data, password)) return false;
    } else if (!slot.loginTag() || *slot.loginTag() != password) {
        slot.send(envelope(header, QStringLiteral("01"), kNoCount, kWrongPassword));
        return false;
    }

    if (message.size() <= 11)
        return refuse(slot, header, QStringLiteral("02"), QStringLiteral("訊息格式錯誤"), reply);
    if (systemCode != context_.console.APID)
        return refuse(slot, header, QStringLiteral("04"), QStringLiteral("系統代號錯誤"), reply);

    if (upperCommand == QLatin1String("ECHOSV")) {
        slot.send(envelope(header, QStringLiteral("00"), kNoCount, slot.remoteAddress()));
        return true;
    }
    const CommandTable::Command* entry = table_.find(upperCommand);
    if (!entry) return refuse(slot, header, QStringLiteral("05"), QStringLiteral("未知的訊息類型"), reply);

    CommandRequest request{data,   selector,           slot,   context_, context_.console, QString(),
                           header, entry->failureCode, nullptr};
    const bool answered = runHandler(*entry, request);
    if (request.pending) {
        // The reply is the pending one's now; a handler that failed after
        // deferring ends it here.
        if (!answered) request.pending->fail(request.failure);
        return true;
    }
    if (answered) return true;
    slot.send(envelope(header, entry->failureCode, kNoCount, request.failure));
    return true;
}

} // namespace tcpsrv
