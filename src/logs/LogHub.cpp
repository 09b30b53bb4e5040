#include "logs/LogHub.h"

#include "logs/ActivityLog.h"
#include "logs/JournalStream.h"

#include "logs/OutputLines.h"

#include <QThread>

#include <cstdio>
#include <limits>
#include <unistd.h>

namespace tcpsrv {

namespace {
// Through the output thread: a reader that stops reading (or a closed
// stdout) costs lines, never the service.
void printLine(FILE* stream, const QString& line) {
    OutputLines::instance().print(fileno(stream), line.toUtf8() + '\n');
}

// "yyyy-MM-dd HH:mm:ss" without the locale machinery of QDateTime::toString:
// every connection prints three lines.
// The lines of one second share their stamp, made once per thread.
QString lineStamp(const QDateTime& when) {
    thread_local qint64 stampedSecond = std::numeric_limits<qint64>::min();
    thread_local int stampedOffset = 0;
    thread_local QString stamp;
    const qint64 second = when.toSecsSinceEpoch();
    const int offset = when.offsetFromUtc();
    if (second == stampedSecond && offset == stampedOffset && !stamp.isEmpty()) return stamp;
    const QDate d = when.date();
    const QTime t = when.time();
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(),
                                d.day(), t.hour(), t.minute(), t.second());
    stamp = QString::fromLatin1(text, n);
    stampedSecond = second;
    stampedOffset = offset;
    return stamp;
}
} // namespace

LogHub& LogHub::instance() {
    static LogHub hub;
    return hub;
}

void LogHub::setActivityContext(QObject* context) {
    QMutexLocker lock(&contextMutex_);
    activityContext_ = context;
}

bool LogHub::queueToActivityContext(const std::function<void()>& entry) {
    // Posted under the lock: the service cannot go between the look and the post.
    QMutexLocker lock(&contextMutex_);
    QObject* context = activityContext_.data();
    if (!context || context->thread() == QThread::currentThread()) return false;
    QMetaObject::invokeMethod(context, entry, Qt::QueuedConnection);
    return true;
}

ActivityLog& LogHub::activity() {
    static ActivityLog grid;
    return grid;
}

void LogHub::publishActivity(const QDateTime& when, const QString& kind, const QString& message) {
    if (headless_)
        printLine(stdout, JournalStream::line(STDOUT_FILENO, JournalPriority::Info,
                                              lineStamp(when) + QStringLiteral(" [") + kind +
                                                  QStringLiteral("] ") + message));
    emit activityAdded(when, kind, message);
}

void LogHub::publishStatus(const QString& text, int beeps) {
    // A message the console beeps for wants the operator's attention.
    const JournalPriority priority = beeps > 0 ? JournalPriority::Warning : JournalPriority::Info;
    if (headless_ && !text.isEmpty())
        printLine(stdout, JournalStream::line(STDOUT_FILENO, priority, QStringLiteral("[status] ") + text));
    emit statusChanged(text, beeps);
}

void LogHub::publishLoudError(const QString& text) {
    // In the journal the entry is already there, from publishErrorEntry.
    const bool inJournal = JournalStream::isJournal(STDOUT_FILENO) && JournalStream::isJournal(STDERR_FILENO);
    if (headless_ && !inJournal)
        printLine(stderr, JournalStream::line(STDERR_FILENO, JournalPriority::Error, text));
    emit loudErrorRaised(text);
}

void LogHub::publishErrorEntry(const QString& text) {
    if (headless_ && JournalStream::isJournal(STDOUT_FILENO))
        printLine(stdout, JournalStream::line(STDOUT_FILENO, JournalPriority::Error, text));
    emit errorEntryAdded(text);
}

} // namespace tcpsrv
