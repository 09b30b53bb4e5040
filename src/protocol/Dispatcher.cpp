#include "protocol/Dispatcher.h"

#include "logs/ErrorLog.h"
#include "protocol/ConnectionSlot.h"
#include "protocol/Envelope.h"
#include "protocol/PendingReply.h"
#include "protocol/ServiceContext.h"
#include "text/Blanks.h"

#include <exception>

namespace tcpsrv {

namespace {

const QString kWrongPassword = QStringLiteral("連線密碼錯誤");

} // namespace

Dispatcher::Dispatcher(ServiceContext& context, CommandTable& table) : context_(context), table_(table) {}

QString Dispatcher::maskedForLog(const QString& message) {
    const QString command = message.mid(4, 6).toUpper();
    if (command == QLatin1String("TCPCNT") || command == QLatin1String("UPDPWD"))
        return message.left(12) + (message.size() > 12 ? QStringLiteral("***") : QString());
    return message;
}

bool Dispatcher::refuse(ConnectionSlot& slot, const QString& header, const QString& code, const QString& text,
                        QString* reply) {
    slot.send(envelope(header, code, kNoCount, text));
    if (reply) *reply = text;
    return false;
}

bool Dispatcher::ExecMsg(const QString& message, ConnectionSlot& slot, QString* reply) {
    try {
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
            if (data.toUpper() != password) {
                slot.setLoginTag(std::nullopt);
                slot.send(envelope(header, QStringLiteral("01"), kNoCount, kWrongPassword));
                return false;
            }
            slot.setLoginTag(data.toUpper());
        } else if (!slot.loginTag() || *slot.loginTag() != password) {
            slot.send(envelope(header, QStringLiteral("01"), kNoCount, kWrongPassword));
            return false;
        }

        if (message.size() <= 11) return refuse(slot, header, QStringLiteral("02"), QStringLiteral("訊息格式錯誤"), reply);
        if (systemCode != context_.console.APID) return refuse(slot, header, QStringLiteral("04"), QStringLiteral("系統代號錯誤"), reply);

        if (upperCommand == QLatin1String("ECHOSV")) {
            slot.send(envelope(header, QStringLiteral("00"), kNoCount, slot.remoteAddress()));
            return true;
        }
        const CommandTable::Command* entry = table_.find(upperCommand);
        if (!entry) return refuse(slot, header, QStringLiteral("05"), QStringLiteral("未知的訊息類型"), reply);

        CommandRequest request{data, selector, slot, context_, context_.console, QString(), header, entry->failureCode,
                               nullptr};
        const bool answered = entry->handler(request);
        if (request.pending) {
            // The reply is the pending one's now; a handler that failed after
            // deferring ends it here.
            if (!answered) request.pending->fail(request.failure);
            return true;
        }
        if (answered) return true;
        slot.send(envelope(header, entry->failureCode, kNoCount, request.failure));
        return true;
    } catch (const std::exception& e) {
        QuietError(QStringLiteral("fmTCPSrv_ExecMsg"), OpError{ErrNo::InvalidCall, QString::fromLocal8Bit(e.what())});
        return false;
    }
}

} // namespace tcpsrv
