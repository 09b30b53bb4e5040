#include "printing/escpos/JobDocument.h"

namespace tcpsrv {

namespace {
constexpr char kBytesTag = 'B';
constexpr char kPauseTag = 'P';
} // namespace

void JobDocument::append(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    // Bytes that follow bytes join them: fewer, larger writes at delivery.
    if (!pieces_.isEmpty() && pieces_.last().pauseMs == 0)
        pieces_.last().bytes += bytes;
    else
        pieces_.append(Piece{bytes, 0});
}

void JobDocument::pause(int milliseconds) {
    if (milliseconds > 0) pieces_.append(Piece{QByteArray(), milliseconds});
}

QByteArray JobDocument::bytes() const {
    QByteArray all;
    for (const Piece& p : pieces_)
        all += p.bytes;
    return all;
}

// Each piece is a tag and a 32-bit big-endian value (a byte count followed by
// the bytes, or the pause in milliseconds); the whole is base64, so the text
// column of any engine keeps it unchanged.
QString JobDocument::toStoredText() const {
    QByteArray raw;
    auto put = [&raw](char tag, quint32 v) {
        raw.append(tag);
        for (int shift = 24; shift >= 0; shift -= 8)
            raw.append(static_cast<char>((v >> shift) & 0xff));
    };
    for (const Piece& p : pieces_) {
        if (p.pauseMs > 0) {
            put(kPauseTag, static_cast<quint32>(p.pauseMs));
        } else {
            put(kBytesTag, static_cast<quint32>(p.bytes.size()));
            raw += p.bytes;
        }
    }
    return QString::fromLatin1(raw.toBase64());
}

bool JobDocument::fromStoredText(const QString& text, JobDocument* document) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return false;
    const QByteArray& raw = *decoded;
    JobDocument result;
    qsizetype at = 0;
    auto value32 = [&](quint32* v) {
        if (raw.size() - at < 4) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(raw.constData() + at);
        *v = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
        at += 4;
        return true;
    };
    while (at < raw.size()) {
        const char tag = raw.at(at++);
        quint32 v = 0;
        if (!value32(&v)) return false;
        if (tag == kPauseTag) {
            result.pause(static_cast<int>(v));
        } else if (tag == kBytesTag) {
            if (static_cast<quint64>(raw.size() - at) < v) return false;
            result.pieces_.append(Piece{raw.mid(at, v), 0});
            at += v;
        } else {
            return false;
        }
    }
    *document = std::move(result);
    return true;
}

} // namespace tcpsrv
