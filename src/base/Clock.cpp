#include "base/Clock.h"

namespace tcpsrv {

namespace {
std::function<QDateTime()>& clockOverride() {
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

} // namespace tcpsrv
