#include "commands/CheckTime.h"

namespace tcpsrv {

namespace {
bool allDigits(const QString& text) {
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return !text.isEmpty();
}
} // namespace

bool CheckTime(QString& time, QString& message, bool allowEmpty) {
    message.clear();
    if (time.isEmpty()) return allowEmpty;
    if (!allDigits(time) || time.size() != 4) {
        message = QStringLiteral("請輸入四碼數字");
        return false;
    }
    const int hours = time.left(2).toInt();
    if (hours < 0 || hours > 23) {
        message = QStringLiteral("小時要在0-23之間");
        return false;
    }
    const int minutes = time.mid(2, 2).toInt();
    if (minutes < 0 || minutes > 59) {
        message = QStringLiteral("分鐘要在0-59之間");
        return false;
    }
    time = time.left(2) + QLatin1Char(':') + time.mid(2, 2);
    return true;
}

} // namespace tcpsrv
