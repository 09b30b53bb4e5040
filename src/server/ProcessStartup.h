#pragma once

#include <QString>

namespace tcpsrv {

// Fills the process settings from the INI file of the folder (see the
// start-up steps). Returns false after writing its error entry when a step fails.
bool InitGlobal(const QString& iniFileName, const QString& folder, const QString& prog);

// Moves a log file larger than 102,400 bytes aside as FILE.1 (older ones
// shift up, five kept); anything else is left alone.
void trimLogFile(const QString& path);

} // namespace tcpsrv
