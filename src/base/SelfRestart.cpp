/*
 * Keeps a copy of argv, and later replaces the process image with /proc/self/exe run with those
 * same arguments.
 */
#include "base/SelfRestart.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace tcpsrv {

namespace {

QList<QByteArray>& startArguments() {
    static QList<QByteArray> arguments;
    return arguments;
}

} // namespace

// Copies the bytes, so later changes to argv do not reach the restart.
void rememberStartArguments(int argc, char** argv) {
    QList<QByteArray>& arguments = startArguments();
    arguments.clear();
    for (int i = 0; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
}

// error must not be null; both failure paths write through it.
bool reExecuteSelf(QString* error) {
    const QList<QByteArray>& arguments = startArguments();
    if (arguments.isEmpty()) {
        *error = QStringLiteral("start arguments unknown");
        return false;
    }
    // These pointers point into the QByteArrays held by the static list, which stay alive until
    // execv has copied them.
    std::vector<char*> argv;
    for (const QByteArray& a : arguments)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    // exec discards stdio buffers, so any buffered output is flushed first.
    std::fflush(nullptr);
    // The executable itself, wherever the working folder has moved to since.
    ::execv("/proc/self/exe", argv.data());
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace tcpsrv
