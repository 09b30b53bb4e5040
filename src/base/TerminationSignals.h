#pragma once

#include <QObject>

class QSocketNotifier;

namespace tcpsrv {

// Turns SIGTERM and SIGINT into a Qt signal delivered on the event loop, so
// the exit runs on the service thread like a click on the exit button.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested();

private:
    void drain();
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tcpsrv
