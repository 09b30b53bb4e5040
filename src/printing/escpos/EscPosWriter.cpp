/*
 * Turns text and control sequences into pieces of a JobDocument instead of writing to a port, and
 * supplies the thread pause used when a job is delivered. A test hook held in a function-local
 * static, shared by every caller, can replace that pause.
 */
#include "printing/escpos/EscPosWriter.h"

#include "printing/escpos/EscPos.h"
#include "printing/escpos/JobDocument.h"
#include "text/Big5.h"

#include <QThread>

namespace tcpsrv {

void EscPosWriter::send(const QByteArray& bytes) {
    document_.append(bytes);
}

void EscPosWriter::control(const QByteArray& sequence) {
    send(sequence);
}

void EscPosWriter::line(const QString& text) {
    // The text is converted to code page 950 bytes before the line end is added.
    send(toBig5(text) + EscPos::lineEnd());
}

void EscPosWriter::rule(int width) {
    line(QString(width, QLatin1Char('-')));
}

void EscPosWriter::jobStart() {
    send(EscPos::initialise());
    // This is recorded as a pause piece in the document and is not slept here.
    document_.pause(500);
    send(EscPos::leftJustification());
}

void EscPosWriter::jobEnd(int feed) {
    send(EscPos::feedLines(feed));
    send(EscPos::cut());
}

namespace {
std::function<void(int)>& pauseOverride() {
    static std::function<void(int)> pause;
    return pause;
}
} // namespace

void PauseSeconds(float seconds) {
    const double ms = static_cast<double>(seconds) * 1000.0;
    // The negated test also catches NaN, because every comparison with NaN is false.
    if (!(ms >= 1.0)) return; // zero, negative or not a number: no wait
    // The wait is capped at one hour: 0.5 s gives 500 ms, and 5000 s gives 3600000 ms.
    const int whole = ms > 3600000.0 ? 3600000 : static_cast<int>(ms);
    if (pauseOverride())
        pauseOverride()(whole);
    else
        QThread::msleep(static_cast<unsigned long>(whole));
}

void setPauseForTesting(std::function<void(int)> pause) {
    pauseOverride() = std::move(pause);
}

} // namespace tcpsrv
