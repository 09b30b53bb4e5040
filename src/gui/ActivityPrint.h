#pragma once

#include "logs/ActivityLog.h"

#include <QList>
#include <QString>

class QPrinter;

namespace tcpsrv {

// The activity grid as a printed report "LOG列印": the rows as the console
// shows them, and on every page the shop name, the header text, the print
// time, the program id, "頁次: n/N" and the logo picture when there is one,
// in the font 標楷體. Returns the number of pages drawn.
int printActivity(QPrinter& printer, const QList<ActivityLog::Entry>& rows, const QString& prog);

} // namespace tcpsrv
