#pragma once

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

} // namespace tcpsrv
