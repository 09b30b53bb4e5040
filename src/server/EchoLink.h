#pragma once

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

namespace tcpsrv {

struct ConsoleState;

// Checks every CycleTime seconds that the upstream echo server answers a
// login, and notes the outcome in the day's message file of "C:\QV35\DAT".
// The wait for the reply runs on the event loop, so terminals are served
// meanwhile; the one-second timer stays off until the check has ended.
class EchoLink : public QObject {
    Q_OBJECT
public:
    explicit EchoLink(ConsoleState& state, QObject* parent = nullptr);

    void start();
    void stop();
    bool isActive() const { return timer_.isActive(); }
    bool checking() const { return checking_; }

    // One tick of the one-second timer.
    void tick();

    static QString messageFolder() { return QStringLiteral("C:\\QV35\\DAT"); }

signals:
    void checkFinished(bool replied);

private:
    void onConnected();
    void onReadyRead();
    void finishCheck();
    void record(const QString& outcome);

    ConsoleState& state_;
    QTimer timer_;
    QTimer waitLimit_;
    QTcpSocket socket_;
    int ticks_ = 0;
    bool enabled_ = false;
    bool checking_ = false;
    bool replied_ = false;
    bool folderKnown_ = false;
    bool fileKnown_ = false;
    QString file_;
};

} // namespace tcpsrv
