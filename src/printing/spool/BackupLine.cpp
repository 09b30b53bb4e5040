/*
 * Puts the resent and backup lines above a job's tickets, in two ways. For a raw ESC/POS job,
 * withLeadLines copies the pieces and inserts one block of lines after the first
 * left-justification command and after each cut that more bytes follow. When neither occurs, the
 * block goes at the very front; pauses pass through unchanged. For a page job, LeadLinesCanvas
 * draws the lines at the top of each page and moves every other drawing down by their height
 * before handing it to the wrapped canvas.
 */
#include "printing/spool/BackupLine.h"

#include "printing/escpos/EscPos.h"
#include "text/Big5.h"

namespace tcpsrv {

QString backupLineText(const QString& originalPrinter) {
    return QStringLiteral("**備援列印 原印表機: %1**").arg(originalPrinter);
}

QString resentLineText() {
    return QStringLiteral("**重送 可能已出單**");
}

QStringList leadLines(bool resent, const QString& originalPrinter) {
    QStringList lines;
    if (resent) lines << resentLineText();
    if (!originalPrinter.isEmpty()) lines << backupLineText(originalPrinter);
    return lines;
}

JobDocument withLeadLines(const JobDocument& document, const QStringList& lines) {
    if (lines.isEmpty()) return document;
    QByteArray block; // every line of it, above each ticket
    for (const QString& text : lines)
        block += EscPos::sizeNormal() + toBig5(text) + EscPos::lineEnd();
    const QByteArray justified = EscPos::leftJustification();
    const QByteArray cut = EscPos::cut();
    // ESC never occurs inside code page 950 text, so these finds are commands.
    qsizetype total = 0;
    // The total byte count tells a cut that ends the job from one that more tickets follow.
    for (const JobDocument::Piece& piece : document.pieces())
        total += piece.bytes.size();
    JobDocument out;
    bool headingSeen = false;
    qsizetype seen = 0;
    for (const JobDocument::Piece& piece : document.pieces()) {
        // Pauses keep their place and add no bytes to the count.
        if (piece.pauseMs > 0) {
            out.pause(piece.pauseMs);
            continue;
        }
        const QByteArray& bytes = piece.bytes;
        qsizetype from = 0;
        auto emitUpTo = [&](qsizetype end) {
            out.append(bytes.mid(from, end - from));
            from = end;
        };
        // Only the first justification marks the job start; later ones in the job get no block.
        if (!headingSeen) {
            if (const qsizetype at = bytes.indexOf(justified); at >= 0) {
                emitUpTo(at + justified.size());
                out.append(block);
                headingSeen = true;
            }
        }
        // The search starts at from, so it skips bytes already emitted, including the
        // justification just handled.
        for (qsizetype at = bytes.indexOf(cut, from); at >= 0; at = bytes.indexOf(cut, from)) {
            emitUpTo(at + cut.size());
            // seen + from is the count of bytes emitted so far. For a single 100-byte piece ending
            // in a cut, it equals 100, so nothing follows and no block is added.
            if (seen + from < total) out.append(block); // another ticket follows
            // A cut also counts as a start, so the front placement below is not used.
            headingSeen = true;
        }
        emitUpTo(bytes.size());
        seen += bytes.size();
    }
    // Rebuilds the output with the block first, keeping every piece and pause in order.
    if (!headingSeen) { // no job start: the lines go first
        JobDocument first;
        first.append(block);
        for (const JobDocument::Piece& piece : out.pieces()) {
            if (piece.pauseMs > 0)
                first.pause(piece.pauseMs);
            else
                first.append(piece.bytes);
        }
        return first;
    }
    return out;
}

PageFont LeadLinesCanvas::lineFont() {
    return PageFont{QStringLiteral("新細明體"), 10, true};
}

void LeadLinesCanvas::beginPage(int number) {
    inner_.beginPage(number);
    // The lines fill the top rows from the paper's edge across the full width, one kLineTwips
    // apart, in the space the shift leaves free.
    int y = 0;
    for (const QString& line : lines_) {
        inner_.drawText(0, y, paperWidth_, kLineTwips, line, lineFont(), 0);
        y += kLineTwips;
    }
}

void LeadLinesCanvas::drawText(int x, int y, int width, int height, const QString& text, const PageFont& font,
                               int alignCode) {
    // shift_ is kLineTwips per line, so with two lines everything moves down 480 twips.
    inner_.drawText(x, y + shift_, width, height, text, font, alignCode);
}

void LeadLinesCanvas::drawLine(int x1, int y1, int x2, int y2, int penTwips) {
    inner_.drawLine(x1, y1 + shift_, x2, y2 + shift_, penTwips);
}

void LeadLinesCanvas::drawBox(int x1, int y1, int x2, int y2, int penTwips) {
    inner_.drawBox(x1, y1 + shift_, x2, y2 + shift_, penTwips);
}

} // namespace tcpsrv
