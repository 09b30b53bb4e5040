#pragma once

#include <QString>

namespace tcpsrv {

class JobDocument;

// The installer's test ticket: job start, a line of Chinese text, a ruler of
// 42 columns, a line in each of the three print sizes, feed and cut. It
// shows at once whether a port's mapping and the printer's code page are right.
JobDocument composeTestTicket(const QString& portName);

// Composes the test ticket and delivers it to the port at once, on the
// calling thread (no server runs to do it). False with the reason.
bool printTestTicket(const QString& portName, QString* why);

} // namespace tcpsrv
