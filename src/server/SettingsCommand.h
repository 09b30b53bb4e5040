#pragma once

#include <QStringList>
#include <QTextStream>

namespace tcpsrv {

// "tcpsrv settings ...": lets an installer read and write the per-user
// settings. Returns the process exit status.
int runSettingsCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace tcpsrv
