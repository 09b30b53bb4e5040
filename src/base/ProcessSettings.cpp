/*
 * Gives the process its single ProcessSettings, created on first use, and names its section after
 * Prog.
 */
#include "base/ProcessSettings.h"

namespace tcpsrv {

ProcessSettings& processSettings() {
    static ProcessSettings settings;
    return settings;
}

QString settingsSection() {
    return processSettings().Prog;
}

} // namespace tcpsrv
