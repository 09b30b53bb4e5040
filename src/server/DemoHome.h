#pragma once

#include <QString>

namespace tcpsrv {

// Makes a ready-to-run home in the folder: its INI file and the demo shop.
// Returns false with the reason when the home cannot be made.
bool createDemoHome(const QString& folder, QString* error);

} // namespace tcpsrv
