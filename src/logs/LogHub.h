#pragma once

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace tcpsrv {

class ActivityLog;

// Where the logs meet the front end: the console window listens to the
// signals; headless, the hub itself prints to stdout and stderr.
class LogHub : public QObject {
    Q_OBJECT
public:
    static LogHub& instance();

    void setHeadless(bool headless) { headless_ = headless; }

    // The object on whose thread activity entries are written (the running
    // service); entries posted from other threads are queued to it.
    // The service clears it before it goes.
    void setActivityContext(QObject* context);
    // Queues the entry to that thread; false when the caller is on it, or no
    // service runs, and so writes it itself.
    bool queueToActivityContext(const std::function<void()>& entry);
    bool headless() const { return headless_; }

    ActivityLog& activity();

    void publishActivity(const QDateTime& when, const QString& kind, const QString& message);
    void publishStatus(const QString& text, int beeps);
    void publishLoudError(const QString& text);
    // Every error entry, quiet or loud; it reaches stdout only when that is the journal.
    void publishErrorEntry(const QString& text);

signals:
    void activityAdded(const QDateTime& when, const QString& kind, const QString& message);
    void statusChanged(const QString& text, int beeps);
    void loudErrorRaised(const QString& text);
    // Every error entry (its lines after the time), from the thread that wrote it.
    void errorEntryAdded(const QString& text);

private:
    LogHub() = default;
    bool headless_ = true;
    mutable QMutex contextMutex_;
    QPointer<QObject> activityContext_;
};

} // namespace tcpsrv
