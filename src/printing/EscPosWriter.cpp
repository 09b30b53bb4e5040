/*
 * Sends raw printer bytes through one open port: text is converted to Big5 and ended with a line
 * end, and control sequences go as given.
 */
#include "printing/EscPosWriter.h"

#include "printing/EscPos.h"
#include "printing/PauseSeconds.h"
#include "printing/RawPort.h"
#include "text/Big5.h"

namespace tcpsrv {

void EscPosWriter::send(const QByteArray& bytes) {
    // An empty piece is skipped, so the port is never asked for a zero-length write.
    if (bytes.isEmpty()) return;
    // A refused write becomes a PortWriteFault carrying the port's own error text.
    if (!port_.write(bytes)) throw PortWriteFault{port_.errorText()};
}

void EscPosWriter::control(const QByteArray& sequence) {
    send(sequence);
}

void EscPosWriter::line(const QString& text) {
    send(toBig5(text) + EscPos::lineEnd());
}

void EscPosWriter::rule(int width) {
    line(QString(width, QLatin1Char('-')));
}

void EscPosWriter::jobStart() {
    send(EscPos::initialise());
    PauseSeconds(0.5f);
    send(EscPos::leftJustification());
}

void EscPosWriter::jobEnd(int feed) {
    send(EscPos::feedLines(feed));
    send(EscPos::cut());
}

} // namespace tcpsrv
