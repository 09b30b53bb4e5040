#pragma once

#include "printing/escpos/JobDocument.h"
#include "printing/page/PageCanvas.h"

#include <QString>
#include <QStringList>

namespace tcpsrv {

// The line a ticket printed on a backup printer carries above its heading,
// naming the printer it was made for: "**備援列印 原印表機: LPT1**".
QString backupLineText(const QString& originalPrinter);

// The line a job printed again while it may already be on paper carries
// above its heading (after a crash mid-delivery, a write that broke off, the
// operator's retry or redirect of a job that was printing).
QString resentLineText();

// The lines a delivery puts above a job's heading, top first: the resent
// line when the job may already be on paper, then the backup line when a
// backup printer prints it for originalPrinter. Empty when neither.
QStringList leadLines(bool resent, const QString& originalPrinter);

// A raw job as it goes out with lead lines: the lines, each at normal size,
// above each ticket of the job (after the job start, and after each cut
// that more tickets follow). The stored job keeps its own bytes.
JobDocument withLeadLines(const JobDocument& document, const QStringList& lines);

// Draws a page document with the lead lines as the first lines of each
// page, everything the document draws moved down by their height.
class LeadLinesCanvas : public PageCanvas {
public:
    static constexpr int kLineTwips = 240; // a 10-point line at single spacing

    // paperWidth: the width of the paper the page is drawn on, in twips.
    LeadLinesCanvas(PageCanvas& inner, QStringList lines, int paperWidth)
        : inner_(inner), lines_(std::move(lines)), shift_(kLineTwips * static_cast<int>(lines_.size())),
          paperWidth_(paperWidth) {}

    // The lines' font.
    static PageFont lineFont();

    void beginPage(int number) override;
    void drawText(int x, int y, int width, int height, const QString& text, const PageFont& font,
                  int alignCode) override;
    void drawLine(int x1, int y1, int x2, int y2, int penTwips) override;
    void drawBox(int x1, int y1, int x2, int y2, int penTwips) override;
    void finish() override { inner_.finish(); }

private:
    PageCanvas& inner_;
    const QStringList lines_;
    const int shift_;
    const int paperWidth_;
};

} // namespace tcpsrv
