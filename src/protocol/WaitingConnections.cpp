#include "protocol/WaitingConnections.h"

#include <unistd.h>

namespace tcpsrv {

void WaitingConnections::incomingConnection(qintptr descriptor) {
    waiting_.enqueue(descriptor);
    emit connectionWaiting();
}

void WaitingConnections::dropAll() {
    while (!waiting_.isEmpty())
        ::close(static_cast<int>(waiting_.dequeue()));
}

} // namespace tcpsrv
