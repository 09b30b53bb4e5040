#pragma once

#include <QString>

namespace tcpsrv {

class JobDocument;
class PageDocument;

// The installer's test ticket: job start, a line of Chinese text, a ruler of
// 42 columns, a line in each of the three print sizes, feed and cut. It
// shows at once whether a port's mapping and the printer's code page are right.
JobDocument composeTestTicket(const QString& portName);

// Composes the test ticket and delivers it to the port at once, on the
// calling thread (no server runs to do it). False with the reason.
bool printTestTicket(const QString& portName, QString* why);

// The installer's test page for a page printer (a CUPS queue): the shop's
// faces (細明體, 新細明體, 標楷體, Arial and the printer-resident 8 cpi in black
// and red), Chinese text, a ruled table in the slips' column format and a
// frame, so fonts, positions and the Chinese glyphs show at a glance.
PageDocument composeTestPage(const QString& queueName);

// Composes the test page and hands it to the queue at once, on the calling
// thread. False with the reason.
bool printTestPage(const QString& queueName, QString* why);

} // namespace tcpsrv
