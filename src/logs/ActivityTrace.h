#pragma once

#include <QString>

namespace tcpsrv {

// Adds one entry to the activity grid (and, headless, one stdout line):
// at once on the service's own thread (or when no service runs), else
// queued to it, so any thread may call it.
void WriteFGLog(const QString& kind, const QString& message);

// The same; kept for the callers that say they are off the service thread.
void postFGLog(const QString& kind, const QString& message);

// Appends "YYYY-MM-DD HH:MM:SS => text" and CR LF to the activity trace, or
// to the given file, in code page 950.
void WriteLog(const QString& text, const QString& file = QString());

} // namespace tcpsrv
