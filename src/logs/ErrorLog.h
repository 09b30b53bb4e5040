#pragma once

#include "base/ErrorRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace tcpsrv {

// Lines 2 to 6 of an error record, each ended by CR LF.
QString errorMessageText(const QString& label, const OpError& error);

// The whole record in code page 950 as it is appended to the error log.
QByteArray errorRecordBytes(const QDateTime& when, const QString& label, const OpError& error);

// An entry the error log cannot take for want of room is kept, the last
// kKeptErrorEntries of them, and written before the next entry that can be
// written, oldest first, each under the time it was made.
inline constexpr int kKeptErrorEntries = 100;
// Writes the entries kept; false while the error log cannot take them.
// wrote says whether there were any.
bool writeKeptErrorEntries(bool* wrote = nullptr);
qsizetype keptErrorEntries();

// Quiet entry: one record in the error log, nothing shown.
void QuietError(const QString& label, const OpError& error);

// Loud entry: the same record, then the message goes to the operator
// (a box in the console, stderr headless). Never blocks the service.
void LoudError(const QString& label, const OpError& error);

// The entry of a failure that reached the boundary of its work: loud or
// quiet as the failure says, under the label of the routine that failed,
// or under the boundary's own when no routine gave one.
void writeErrorEntry(const OpError& error, const QString& boundaryLabel);
void writeErrorEntries(const OpErrors& errors, const QString& boundaryLabel);

} // namespace tcpsrv
