#pragma once

#include "protocol/ConsoleState.h"

#include <QString>

namespace tcpsrv {

// Window set-up: the header texts (Form_Load) then every value InitForm reads,
// writing back the three ECHO defaults. Returns false after one loud error
// entry ("Form_Load" or "InitForm") when a step fails; the remaining steps are skipped.
bool FormLoad(ConsoleState& state, const QString& executablePath);
bool InitForm(ConsoleState& state);

// The warning entry for a numeric setting outside what its type holds: the
// default is used instead.
void warnOutOfRange(const QString& setting, const QString& text, const QString& fallback);

// A whole-number INI setting with its range; outside it, the default and a warning.
qint64 integerSetting(const QString& ini, const QString& section, const QString& key, qint64 fallback,
                      qint64 min, qint64 max);

} // namespace tcpsrv
