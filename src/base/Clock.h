#pragma once

#include <QDateTime>

#include <functional>

namespace tcpsrv {

// Local wall-clock time. Tests replace it to run time-of-day logic at will.
QDateTime currentDateTime();
void setClockForTesting(std::function<QDateTime()> clock); // empty restores the real clock

} // namespace tcpsrv
