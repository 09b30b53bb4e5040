#pragma once

#include "printing/page/PageCanvas.h"
#include "printing/page/PageDocument.h"
#include "printing/page/PaperSizes.h"

#include <QString>

namespace tcpsrv {

// The page printer of the printer forms: the operations the documents are
// written with, in twips and points. It lays text out as it goes, so PageX,
// PageY and PageNumber read back what the document has reached, and it
// records every operation from PageStart to PageEnd into a PageDocument
// (takeDocument()). Given a canvas it also draws while it goes; that is how
// a stored document is played onto a printer.
//
// Layout: a font of s points is s x 20 twips high; a line is 1.2 times that
// at single spacing, scaled by the line-spacing percent; a character takes
// half the font height per byte of code page 950 (a Chinese character a
// whole one). Table cells and paragraphs wrap within their width.
//
// State (device, preview, margins, font, table border, ...) persists from
// one document to the next, as the forms rely on.
//
// Paper: a document being composed is laid out on the default paper of
// its device's CUPS queue (the 80 mm roll when CUPS names none), looked up
// as it starts; the document records it, and plays on that paper.
class PagePrinter {
public:
    // The 80 mm roll, long enough for the slips' frame: the paper when the
    // queue names none.
    static constexpr int kPaperWidth = 4535;
    static constexpr int kPaperHeight = 8505;

    PagePrinter() = default;
    explicit PagePrinter(PageCanvas* canvas) : canvas_(canvas) {}

    // --- device
    QString PageDevice() const { return device_; }
    void setPageDevice(const QString& name);
    bool PagePreview() const { return preview_; }
    void setPagePreview(bool on);
    void setPageDocName(const QString& name);

    // --- document and pages
    void PageStart();
    void PageEnd();
    void PageNew();
    int PageNumber() const { return page_; }
    bool isDocumentOpen() const { return open_; }

    // --- position and page set-up
    int PageX() const { return x_; }
    void setPageX(int twips);
    int PageY() const { return y_; }
    void setPageY(int twips);
    void setPageMargins(int left, int top, int right, int bottom);
    void setPageOrientation(int code);
    int leftMargin() const { return marginLeft_; }
    // The paper the document is laid out on (see above).
    PaperTwips paper() const { return paper_; }
    void setPaper(const PaperTwips& paper);

    // --- text appearance
    void setPageFontName(const QString& name);
    void setPageFontSize(double points);
    void setPageFontBold(bool bold);
    PageFont font() const { return font_; }
    void setPageAlign(int code);
    void setPageLineSpacing(int percent);
    void setPagePen(int twips);
    void setPageTableBorder(int code);

    // --- drawing
    void PageLine(int x1, int y1, int x2, int y2);
    void PageBox(int x1, int y1, int x2, int y2);
    // Prints at the current position; a CR LF starts a new line at the
    // left margin.
    void PageText(const QString& text);
    // Prints from the left margin, wrapping at the right one, and moves to
    // the next line.
    void PageParagraph(const QString& text);
    // Rows of the body ("a|b;c|d;") in the columns of the format
    // ("^500|<2000;"); fourth is the optional last argument.
    void PageTable(const QString& format, const QString& body, const QString& fourth = QString());

    // The document finished last (empty before any) and gives it away.
    PageDocument takeDocument();

    // Applies one recorded operation; false when it is not one.
    bool apply(const PageOperation& op);

    // Layout measures, for tests and composers.
    int lineHeight() const;
    int textWidth(const QString& text) const;

private:
    void record(const QString& name, const QStringList& args);
    QList<PageOperation> stateOperations() const;
    // The pieces of text that fit width twips each, whole characters.
    QStringList wrap(const QString& text, int width) const;
    void drawLineOfText(int x, int width, const QString& text);

    PageCanvas* canvas_ = nullptr;
    QString device_;
    QString docName_;
    bool preview_ = false;
    bool open_ = false;
    int page_ = 0;
    int x_ = 0;
    int y_ = 0;
    int marginLeft_ = 0;
    int marginTop_ = 0;
    int marginRight_ = 0;
    int marginBottom_ = 0;
    int orientation_ = 0;
    PageFont font_;
    int align_ = 0;
    int lineSpacing_ = 100;
    int pen_ = 10;
    int tableBorder_ = 0;
    PaperTwips paper_{kPaperWidth, kPaperHeight};
    PageDocument current_;
    PageDocument finished_;
};

} // namespace tcpsrv
