#pragma once

#include "protocol/ConsoleState.h"

#include <QString>

namespace tcpsrv {

// Window set-up: the header texts (Form_Load) then every value InitForm reads,
// writing back the three ECHO defaults. Returns false after one loud error
// entry ("Form_Load" or "InitForm") when a step fails; the remaining steps are skipped.
bool FormLoad(ConsoleState& state, const QString& executablePath);
bool InitForm(ConsoleState& state);

} // namespace tcpsrv
