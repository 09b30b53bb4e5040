#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace tcpsrv {

// The number and description of a failure, as an error entry records them.
struct OpError {
    int number = 0;
    QString description;
};

// Common error numbers, kept from the Windows run-time so old logs and new
// logs read alike.
namespace ErrNo {
constexpr int InvalidCall = 5;
constexpr int Overflow = 6;
constexpr int FileNotFound = 53;
constexpr int FileAccess = 75;
constexpr int PathNotFound = 76;
constexpr int Database = -2147467259; // the provider's generic failure
} // namespace ErrNo

// Lines 2 to 6 of an error record, each ended by CR LF.
QString errorMessageText(const QString& label, const OpError& error);

// The whole record in code page 950 as it is appended to the error log.
QByteArray errorRecordBytes(const QDateTime& when, const QString& label, const OpError& error);

// Quiet entry: one record in the error log, nothing shown.
void QuietError(const QString& label, const OpError& error);

// Loud entry: the same record, then the message goes to the operator
// (a box in the console, stderr headless). Never blocks the service.
void LoudError(const QString& label, const OpError& error);

} // namespace tcpsrv
