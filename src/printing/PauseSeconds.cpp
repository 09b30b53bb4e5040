/*
 * Blocks the calling thread for a whole number of milliseconds, unless a test hook has taken over
 * the wait.
 */
#include "printing/PauseSeconds.h"

#include <QThread>

namespace tcpsrv {

namespace {
std::function<void(int)>& pauseOverride() {
    static std::function<void(int)> pause;
    return pause;
}
} // namespace

void PauseSeconds(float seconds) {
    const double ms = static_cast<double>(seconds) * 1000.0;
    // The negated comparison also catches NaN. Anything under 1 ms, such as 0.0004 s (0.4 ms),
    // does not wait at all.
    if (!(ms >= 1.0)) return; // zero, negative or not a number: no wait
    // The wait is capped at one hour. For example, 0.5 s becomes 500 ms and 1.9999 ms becomes 1
    // ms.
    const int whole = ms > 3600000.0 ? 3600000 : static_cast<int>(ms);
    if (pauseOverride())
        pauseOverride()(whole);
    else
        QThread::msleep(static_cast<unsigned long>(whole));
}

void setPauseForTesting(std::function<void(int)> pause) {
    pauseOverride() = std::move(pause);
}

} // namespace tcpsrv
