#pragma once

#include "printing/escpos/JobDocument.h"
#include "printing/page/PageCanvas.h"

#include <QString>

namespace tcpsrv {

// The line a ticket printed on a backup printer carries above its heading,
// naming the printer it was made for: "**備援列印 原印表機: LPT1**".
QString backupLineText(const QString& originalPrinter);

// A raw job as the backup prints it: the line, at normal size, above each
// ticket of the job (after the job start, and after each cut that more
// tickets follow). The stored job keeps its own bytes.
JobDocument withBackupLine(const JobDocument& document, const QString& originalPrinter);

// Draws a page document with the backup line as the first line of each
// page, everything the document draws moved down by the line's height.
class BackupLineCanvas : public PageCanvas {
public:
    static constexpr int kLineTwips = 240; // a 10-point line at single spacing

    // paperWidth: the width of the paper the page is drawn on, in twips.
    BackupLineCanvas(PageCanvas& inner, const QString& originalPrinter, int paperWidth)
        : inner_(inner), text_(backupLineText(originalPrinter)), paperWidth_(paperWidth) {}

    // The line's font.
    static PageFont lineFont();

    void beginPage(int number) override;
    void drawText(int x, int y, int width, int height, const QString& text, const PageFont& font,
                  int alignCode) override;
    void drawLine(int x1, int y1, int x2, int y2, int penTwips) override;
    void drawBox(int x1, int y1, int x2, int y2, int penTwips) override;
    void finish() override { inner_.finish(); }

private:
    PageCanvas& inner_;
    const QString text_;
    const int paperWidth_;
};

} // namespace tcpsrv
