#include "db/ReplyContext.h"

#include "db/ReplySink.h"

namespace tcpsrv {

bool ReplyContext::send(const QString& piece) {
    if (clientGone) return false;
    if (!sink.send(piece)) clientGone = true;
    return !clientGone;
}

} // namespace tcpsrv
