#pragma once

#include <QString>

namespace tcpsrv {

// Where a handler sends the pieces of its reply. A sink fed from a worker
// thread may hold send() back while the client is behind in reading.
class ReplySink {
public:
    virtual ~ReplySink() = default;
    // Sends one piece; false when the reply can no longer reach the client
    // (it left or was cut off): the handler stops and sends nothing more.
    virtual bool send(const QString& piece) = 0;
};

} // namespace tcpsrv
