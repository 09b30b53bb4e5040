#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace tcpsrv {

class RawPort;

// Thrown inside a printing operation when the port refuses bytes; the
// operation catches it, writes its own error entry and gives up the job.
struct PortWriteFault {
    QString description;
};

// Writes one raw job to an open port, piece by piece in the order given:
// text in code page 950, each printed line ended by CR LF, control
// sequences on their own with no line end.
class EscPosWriter {
public:
    explicit EscPosWriter(RawPort& port) : port_(port) {}

    void control(const QByteArray& sequence);
    void line(const QString& text = QString()); // text, CR LF
    void rule(int width);                       // width "-", CR LF

    // Initialise, a 0.5 s pause for the printer to come up, left justification.
    void jobStart();
    // Feed the given lines, then the cut.
    void jobEnd(int feed);

private:
    void send(const QByteArray& bytes);

    RawPort& port_;
};

// Suspends the service thread for the whole milliseconds of seconds x 1000
// (fraction dropped). Nothing else runs meanwhile: a printer job's own pause.
void PauseSeconds(float seconds);

// Tests may take over the wait (they record the pauses instead of sleeping);
// an empty function restores the real sleep.
void setPauseForTesting(std::function<void(int milliseconds)> pause);

} // namespace tcpsrv
