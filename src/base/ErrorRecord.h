#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace tcpsrv {

// The number and description of a failure, as an error entry records them,
// and the routine the entry is written under. A failure travels up as this
// value to the work's boundary (a command's wrapper, the turn queue, a
// spooler pass, a worker's job), which writes the one entry for it.
struct OpError {
    OpError() = default;
    OpError(int number, QString description, QString label = QString(), bool loud = false)
        : number(number), description(std::move(description)), label(std::move(label)), loud(loud) {}

    int number = 0;
    QString description;
    // The routine that failed, as the error entry names it; empty until a
    // routine claims the failure (the boundary then names its own).
    QString label;
    // The entry is also put in front of the operator.
    bool loud = false;

    // The failure as the routine named by passes it on: under that name,
    // unless a routine below it already gave its own.
    OpError by(const QString& routine) const {
        OpError e = *this;
        if (e.label.isEmpty()) e.label = routine;
        return e;
    }
};

// The failures one piece of work met and went on after, in the order they
// happened; the boundary writes one entry for each.
using OpErrors = QList<OpError>;

// Common error numbers, kept from the Windows run-time so old logs and new
// logs read alike.
namespace ErrNo {
constexpr int InvalidCall = 5;
constexpr int Overflow = 6;
constexpr int FileNotFound = 53;
constexpr int DiskFull = 61;
constexpr int FileAccess = 75;
constexpr int PathNotFound = 76;
constexpr int Database = -2147467259; // the provider's generic failure
} // namespace ErrNo

} // namespace tcpsrv
