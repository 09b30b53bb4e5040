/*
 * Passes reply pieces to the sink and collects small rows in gathered until about 16K characters.
 * Any direct send first flushes what was gathered, so pieces keep their order.
 */
#include "db/ReplyContext.h"

#include "db/ReplySink.h"

#include <utility>

namespace tcpsrv {

namespace {
constexpr qsizetype kGatherChars = 16 * 1024;
} // namespace

bool ReplyContext::send(const QString& piece) {
    if (!flushGathered()) return false;
    if (clientGone) return false;
    if (!sink.send(piece)) clientGone = true;
    return !clientGone;
}

bool ReplyContext::sendGathered(const QString& piece) {
    if (clientGone) return false;
    gathered += piece;
    // Returns true without touching the sink while under 16,384 characters; at or past that, the
    // whole buffer leaves as one piece.
    return gathered.size() < kGatherChars || flushGathered();
}

bool ReplyContext::flushGathered() {
    if (gathered.isEmpty()) return !clientGone;
    const QString piece = std::exchange(gathered, QString());
    if (clientGone) return false;
    if (!sink.send(piece)) clientGone = true;
    return !clientGone;
}

} // namespace tcpsrv
