#pragma once

#include <QDateTime>

#include <functional>

namespace tcpsrv {

// Local wall-clock time. Tests replace it to run time-of-day logic at will.
QDateTime currentDateTime();
void setClockForTesting(std::function<QDateTime()> clock); // empty restores the real clock
// For tests of a server process: the clock runs the number of seconds the
// file holds (read at every reading) ahead of the real one. The process's
// TCPSRV_TEST_CLOCK_FILE names the file; call once at start, before threads.
void useClockOffsetFile(const QString& file);

} // namespace tcpsrv
