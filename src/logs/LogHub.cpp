#include "logs/LogHub.h"

#include "logs/ActivityLog.h"

#include <cstdio>

namespace tcpsrv {

namespace {
void printLine(FILE* stream, const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}
} // namespace

LogHub& LogHub::instance() {
    static LogHub hub;
    return hub;
}

ActivityLog& LogHub::activity() {
    static ActivityLog grid;
    return grid;
}

void LogHub::publishActivity(const QDateTime& when, const QString& kind, const QString& message) {
    if (headless_)
        printLine(stdout, when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" [") + kind +
                              QStringLiteral("] ") + message);
    emit activityAdded(when, kind, message);
}

void LogHub::publishStatus(const QString& text, int beeps) {
    if (headless_ && !text.isEmpty()) printLine(stdout, QStringLiteral("[status] ") + text);
    emit statusChanged(text, beeps);
}

void LogHub::publishLoudError(const QString& text) {
    if (headless_) printLine(stderr, text);
    emit loudErrorRaised(text);
}

} // namespace tcpsrv
