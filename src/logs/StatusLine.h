#pragma once

#include <QString>

namespace tcpsrv {

// Shows a message on the console's status line with beeps (2 unless given).
// The front end paints and beeps; the service thread never waits for it.
void DispElaMsg(const QString& message, int beeps = 2);

// Sets or clears the status text directly, without beeps or flash.
void SetStatusText(const QString& message);

} // namespace tcpsrv
