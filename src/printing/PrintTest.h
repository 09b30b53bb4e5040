#pragma once

#include <QString>
#include <QTextStream>

namespace tcpsrv {

// The installer's test ticket: job start, a line of Chinese text, a ruler of
// 42 columns, a line in each of the three print sizes, feed and cut. It
// shows at once whether a port's mapping and the printer's code page are right.
bool printTestTicket(const QString& portName, QString* why);

// "tcpsrv print-test PORT": sends the test ticket and reports on out or err.
// 0 when the ticket was sent, 1 when it was not, 2 on a bad command line.
int runPrintTestCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace tcpsrv
