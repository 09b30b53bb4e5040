#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace bench {

// Blocking loopback sockets for the load driver: plain POSIX calls, so the
// driver's own cost stays small and the same for the server and the floor.

// A connected socket to 127.0.0.1:port, TCP_NODELAY on; -1 on failure.
int connectLoopback(uint16_t port);
// Writes every byte; false on error.
bool writeAll(int fd, const QByteArray& bytes);
// Reads up to and including the next ETX (code 3) into *message, keeping
// what follows it in *pending; false on error, end of stream or timeout.
bool readMessage(int fd, QByteArray* pending, QByteArray* message, int timeoutMs = 30000);
// One request and its reply.
bool roundTrip(int fd, QByteArray* pending, const QByteArray& request, QByteArray* reply);

// Monotonic clock in nanoseconds.
int64_t nowNs();

// The value at fraction q (0..1) of the sorted copy of the samples.
double percentile(std::vector<int64_t> samples, double q);

} // namespace bench
