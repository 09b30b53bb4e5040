#pragma once

#include <QString>

namespace tcpsrv {

// The font of the text printed next: a Windows face name (the surface maps
// it to an installed face), the size in points and the weight.
struct PageFont {
    QString name;
    double size = 10;
    bool bold = false;
};

// Where a page document is drawn when it is played: a printer, a PDF file
// or a test's recorder. Every position and size is in twips (1/1440 inch)
// from the top-left corner of the page; the page printer has laid the text
// out already, so a surface only draws what it is given.
class PageCanvas {
public:
    virtual ~PageCanvas() = default;

    // Page 1 begins with the document; later pages with PageNew.
    virtual void beginPage(int number) = 0;
    // One line of text whose box starts at (x, y); width is the room it has
    // (its column, or the rest of the line), height the line's height.
    virtual void drawText(int x, int y, int width, int height, const QString& text, const PageFont& font,
                          int alignCode) = 0;
    virtual void drawLine(int x1, int y1, int x2, int y2, int penTwips) = 0;
    virtual void drawBox(int x1, int y1, int x2, int y2, int penTwips) = 0;
    // The document is complete.
    virtual void finish() = 0;
};

} // namespace tcpsrv
