#pragma once

#include <functional>

namespace tcpsrv {

// Suspends the service thread for the whole milliseconds of seconds x 1000
// (fraction dropped). Nothing else runs meanwhile: a printer job's own pause.
void PauseSeconds(float seconds);

// Tests may take over the wait (they record the pauses instead of sleeping);
// an empty function restores the real sleep.
void setPauseForTesting(std::function<void(int milliseconds)> pause);

} // namespace tcpsrv
