/*
 * Wall-clock source that tests can replace or shift by an offset read from a file.
 */
#include "base/Clock.h"

#include <QFile>

namespace tcpsrv {

namespace {
std::function<QDateTime()>& clockOverride() {
    // Empty until set, so the real clock is used by default.
    static std::function<QDateTime()> clock;
    return clock;
}
} // namespace

QDateTime currentDateTime() {
    const auto& clock = clockOverride();
    return clock ? clock() : QDateTime::currentDateTime();
}

void setClockForTesting(std::function<QDateTime()> clock) {
    clockOverride() = std::move(clock);
}

void useClockOffsetFile(const QString& file) {
    setClockForTesting([file] {
        QFile f(file);
        // A file that cannot be opened or parsed gives offset 0; "1.5" puts the clock 1500 ms
        // ahead.
        const double seconds = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toDouble() : 0;
        return QDateTime::currentDateTime().addMSecs(static_cast<qint64>(seconds * 1000));
    });
}

} // namespace tcpsrv
