/*
 * Moves SIGTERM and SIGINT onto the Qt event loop. The handler writes one byte to a Unix socket
 * pair. A QSocketNotifier on the other end wakes the loop, and drain empties the socket and emits
 * terminationRequested.
 */
#include "base/TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tcpsrv {

namespace {
// Shared by every instance. The handler writes to [0] and the notifier reads [1].
int g_pipe[2] = {-1, -1};

// It only calls write, which may be used inside a signal handler.
extern "C" void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
}
} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // The pair is made once per process. If socketpair fails, no notifier or handler is set up,
    // and both signals keep their default action.
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) return;
    notifier_ = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupted.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

TerminationSignals::~TerminationSignals() {
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
}

void TerminationSignals::drain() {
    char buffer[16];
    // Up to 16 bytes are read at once, so signals that arrive close together give one emission.
    [[maybe_unused]] const ssize_t n = ::read(g_pipe[1], buffer, sizeof buffer);
    emit terminationRequested();
}

} // namespace tcpsrv
