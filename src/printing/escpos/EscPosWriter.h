#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace tcpsrv {

class JobDocument;

// Composes one raw job into a document, piece by piece in the order given:
// text in code page 950, each printed line ended by CR LF, control
// sequences on their own with no line end.
class EscPosWriter {
public:
    explicit EscPosWriter(JobDocument& document) : document_(document) {}

    void control(const QByteArray& sequence);
    void line(const QString& text = QString()); // text, CR LF
    void rule(int width);                       // width "-", CR LF

    // Initialise, a 0.5 s pause for the printer to come up (waited out when
    // the job is delivered), left justification.
    void jobStart();
    // Feed the given lines, then the cut.
    void jobEnd(int feed);

private:
    void send(const QByteArray& bytes);

    JobDocument& document_;
};

// Suspends the calling thread for the whole milliseconds of seconds x 1000
// (fraction dropped): a printer job's own pause, on the delivering thread.
void PauseSeconds(float seconds);

// Tests may take over the wait (they record the pauses instead of sleeping);
// an empty function restores the real sleep.
void setPauseForTesting(std::function<void(int milliseconds)> pause);

} // namespace tcpsrv
