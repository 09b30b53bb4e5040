/*
 * Splits incoming bytes at ETX into messages, carrying a partial one in buffer_ across feed calls
 * and skipping an oversized one up to its ETX.
 */
#include "protocol/MessageFramer.h"

namespace tcpsrv {

MessageFramer::MessageFramer(qsizetype maxMessageBytes)
    : maxMessageBytes_(maxMessageBytes > 0 ? maxMessageBytes : 1) {}

void MessageFramer::clear() {
    buffer_.clear();
    discarding_ = false;
}

MessageFramer::Result MessageFramer::feed(const QByteArray& piece) {
    Result result;
    qsizetype pos = 0;
    while (pos < piece.size()) {
        const qsizetype etx = piece.indexOf(kEtx, pos);
        const qsizetype end = etx < 0 ? piece.size() : etx;
        if (!discarding_) {
            buffer_.append(piece.constData() + pos, end - pos);
            if (buffer_.size() > maxMessageBytes_) {
                // A message this long is no command: drop it instead of growing without bound.
                result.oversized.append(buffer_.left(32));
                buffer_.clear();
                discarding_ = true;
            } else if (etx >= 0) {
                result.messages.append(buffer_);
                buffer_.clear();
            }
        }
        if (etx < 0) break;
        // An ETX ends both a kept message and the skipped rest of an oversized one.
        discarding_ = false;
        pos = etx + 1;
    }
    return result;
}

} // namespace tcpsrv
