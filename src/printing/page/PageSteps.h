#pragma once

#include "printing/page/PagePrinter.h"

#include <QString>

namespace tcpsrv {

// The short steps the kitchen documents are written in, on a page printer:
// fonts set by name and size, moves up and down, rules across the current
// line and one-call tables with no header.
class PageSteps {
public:
    explicit PageSteps(PagePrinter& page) : page_(page) {}

    void font(const QString& name, double size) {
        page_.setPageFontName(name);
        page_.setPageFontSize(size);
    }
    void fontName(const QString& name) { page_.setPageFontName(name); }
    void size(double points) { page_.setPageFontSize(points); }
    void bold(bool on) { page_.setPageFontBold(on); }
    void text(const QString& t) { page_.PageText(t); }
    // Text ended by CR LF.
    void line(const QString& t) { page_.PageText(t + QStringLiteral("\r\n")); }
    void paragraph(const QString& t) { page_.PageParagraph(t); }
    void up(int twips) { page_.setPageY(page_.PageY() - twips); }
    void down(int twips) { page_.setPageY(page_.PageY() + twips); }
    void x(int twips) { page_.setPageX(twips); }
    void y(int twips) { page_.setPageY(twips); }
    // A horizontal rule at the current vertical position.
    void rule(int fromX, int toX) { page_.PageLine(fromX, page_.PageY(), toX, page_.PageY()); }
    void table(const QString& format, const QString& body) { page_.PageTable(format, body); }
    void align(int code) { page_.setPageAlign(code); }
    void lineSpacing(int percent) { page_.setPageLineSpacing(percent); }
    void pen(int twips) { page_.setPagePen(twips); }
    void tableBorder(int code) { page_.setPageTableBorder(code); }

    // The alignment codes: top placement and running-text placement.
    static constexpr int kTop = 0;
    static constexpr int kRunning = 6;
    static constexpr int kNoBorder = 0;
    static constexpr int kRuleAboveBelow = 3;

private:
    PagePrinter& page_;
};

} // namespace tcpsrv
