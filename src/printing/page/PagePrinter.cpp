/*
 * Implements the page printer. Each setter or drawing call updates the layout state and appends
 * itself to the open document as a named operation with text arguments. When a canvas is bound and
 * a document is open, it also draws straight away. PageStart snapshots the carried state into the
 * document's set-up and opens recording; PageEnd closes it and parks the document for
 * takeDocument. apply turns a recorded operation back into the same call, so a replayed document
 * is measured with the same font-size formulas as when it was composed.
 */
#include "printing/page/PagePrinter.h"

#include <QtMath>

namespace tcpsrv {

namespace {

QString number(double value) {
    return QString::number(value);
}
QString number(int value) {
    return QString::number(value);
}
QString flag(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Bytes of code page 950 a character takes: one for ASCII, two otherwise.
int bytesOf(QChar c) {
    // E.g. 'A' counts 1 and a Chinese character 2; a high surrogate also counts 2, and textWidth
    // skips its low half.
    return c.unicode() < 0x80 ? 1 : 2;
}

struct TableColumn {
    int width = 0;
    int align = 0; // 0 left, 1 centred, 2 right
};

// A trailing ';' is dropped and each '|' part is one column: a leading '<', '^' or '>' picks left,
// centred or right, none means left, and the rest is the width in twips (non-numeric reads 0).
// "^500|<2000|>600;" gives widths 500, 2000, 600 with align 0-codes 1, 0, 2; an empty format still
// gives one column of width 0.
QList<TableColumn> parseFormat(const QString& format) {
    QString text = format.trimmed();
    if (text.endsWith(QLatin1Char(';'))) text.chop(1);
    QList<TableColumn> columns;
    for (const QString& part : text.split(QLatin1Char('|'))) {
        TableColumn column;
        QString width = part.trimmed();
        if (width.startsWith(QLatin1Char('<'))) {
            width.remove(0, 1);
        } else if (width.startsWith(QLatin1Char('^'))) {
            column.align = 1;
            width.remove(0, 1);
        } else if (width.startsWith(QLatin1Char('>'))) {
            column.align = 2;
            width.remove(0, 1);
        }
        column.width = width.toInt();
        columns.append(column);
    }
    return columns;
}

// Only a final empty row is dropped: "a|b;c|d;" gives two rows and "" gives none, while an empty
// row in the middle stays.
QStringList rowsOf(const QString& body) {
    QStringList rows = body.split(QLatin1Char(';'));
    if (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
    return rows;
}

} // namespace

// Records only between PageStart and PageEnd; outside them setters change state silently, and the
// next PageStart's set-up snapshot carries that state in.
void PagePrinter::record(const QString& name, const QStringList& args) {
    if (open_) current_.operations.append(PageOperation{name, args});
}

void PagePrinter::setPageDevice(const QString& name) {
    device_ = name;
    record(QStringLiteral("PageDevice"), {name});
}

void PagePrinter::setPagePreview(bool on) {
    preview_ = on;
    record(QStringLiteral("PagePreview"), {flag(on)});
}

void PagePrinter::setPageDocName(const QString& name) {
    docName_ = name;
    record(QStringLiteral("PageDocName"), {name});
}

// The carried state as operations apply() can replay; device and preview live on the document
// itself, and x, y and the page number are reset by PageStart.
QList<PageOperation> PagePrinter::stateOperations() const {
    return {
        {QStringLiteral("PageDocName"), {docName_}},
        {QStringLiteral("PageOrientation"), {number(orientation_)}},
        {QStringLiteral("PageMargins"),
         {number(marginLeft_), number(marginTop_), number(marginRight_), number(marginBottom_)}},
        {QStringLiteral("PageFontName"), {font_.name}},
        {QStringLiteral("PageFontSize"), {number(font_.size)}},
        {QStringLiteral("PageFontBold"), {flag(font_.bold)}},
        {QStringLiteral("PageAlign"), {number(align_)}},
        {QStringLiteral("PageLineSpacing"), {number(lineSpacing_)}},
        {QStringLiteral("PagePen"), {number(pen_)}},
        {QStringLiteral("PageTableBorder"), {number(tableBorder_)}},
        {QStringLiteral("PagePaper"), {number(paper_.width), number(paper_.height)}},
    };
}

void PagePrinter::setPaper(const PaperTwips& paper) {
    paper_ = paper;
    record(QStringLiteral("PagePaper"), {number(paper.width), number(paper.height)});
}

void PagePrinter::PageStart() {
    // Composing (no surface to draw on): the device's own paper. A document
    // played back sets the paper it was laid out on from its set-up.
    if (!canvas_) paper_ = device_.isEmpty() ? rollPaper() : queuePaper(device_);
    // open_ is not checked, so a second PageStart replaces the document being recorded; set-up is
    // taken after the paper is chosen and before PageStart is recorded.
    current_ = PageDocument();
    current_.device = device_;
    current_.preview = preview_;
    current_.setup = stateOperations();
    open_ = true;
    record(QStringLiteral("PageStart"), {});
    page_ = 1;
    x_ = marginLeft_;
    y_ = marginTop_;
    // Page 1 is announced here; PageNew announces each later page.
    if (canvas_) canvas_->beginPage(page_);
}

void PagePrinter::PageEnd() {
    // A second PageEnd records and finishes nothing.
    if (!open_) return;
    record(QStringLiteral("PageEnd"), {});
    open_ = false;
    // Kept for takeDocument until the next PageEnd overwrites it.
    finished_ = std::move(current_);
    current_ = PageDocument();
    if (canvas_) canvas_->finish();
}

void PagePrinter::PageNew() {
    record(QStringLiteral("PageNew"), {});
    ++page_;
    x_ = marginLeft_;
    y_ = marginTop_;
    if (canvas_) canvas_->beginPage(page_);
}

void PagePrinter::setPageX(int twips) {
    x_ = twips;
    record(QStringLiteral("PageX"), {number(twips)});
}

void PagePrinter::setPageY(int twips) {
    y_ = twips;
    record(QStringLiteral("PageY"), {number(twips)});
}

void PagePrinter::setPageMargins(int left, int top, int right, int bottom) {
    marginLeft_ = left;
    marginTop_ = top;
    marginRight_ = right;
    marginBottom_ = bottom;
    record(QStringLiteral("PageMargins"), {number(left), number(top), number(right), number(bottom)});
}

void PagePrinter::setPageOrientation(int code) {
    orientation_ = code;
    record(QStringLiteral("PageOrientation"), {number(code)});
}

void PagePrinter::setPageFontName(const QString& name) {
    font_.name = name;
    record(QStringLiteral("PageFontName"), {name});
}

void PagePrinter::setPageFontSize(double points) {
    font_.size = points;
    record(QStringLiteral("PageFontSize"), {number(points)});
}

void PagePrinter::setPageFontBold(bool bold) {
    font_.bold = bold;
    record(QStringLiteral("PageFontBold"), {flag(bold)});
}

void PagePrinter::setPageAlign(int code) {
    align_ = code;
    record(QStringLiteral("PageAlign"), {number(code)});
}

void PagePrinter::setPageLineSpacing(int percent) {
    lineSpacing_ = percent;
    record(QStringLiteral("PageLineSpacing"), {number(percent)});
}

void PagePrinter::setPagePen(int twips) {
    pen_ = twips;
    record(QStringLiteral("PagePen"), {number(twips)});
}

void PagePrinter::setPageTableBorder(int code) {
    tableBorder_ = code;
    record(QStringLiteral("PageTableBorder"), {number(code)});
}

void PagePrinter::PageLine(int x1, int y1, int x2, int y2) {
    record(QStringLiteral("PageLine"), {number(x1), number(y1), number(x2), number(y2)});
    // Coordinates are absolute twips and leave x and y unchanged; the current pen width goes to
    // the canvas.
    if (canvas_ && open_) canvas_->drawLine(x1, y1, x2, y2, pen_);
}

void PagePrinter::PageBox(int x1, int y1, int x2, int y2) {
    record(QStringLiteral("PageBox"), {number(x1), number(y1), number(x2), number(y2)});
    if (canvas_ && open_) canvas_->drawBox(x1, y1, x2, y2, pen_);
}

int PagePrinter::lineHeight() const {
    // Points to twips is ×20, then 1.2 for leading, then the spacing percent: 10 pt at 100 gives
    // 240, 12 pt at 150 gives 432.
    return qRound(font_.size * 20.0 * 1.2 * lineSpacing_ / 100.0);
}

int PagePrinter::textWidth(const QString& text) const {
    int bytes = 0;
    for (QChar c : text) {
        if (c.isLowSurrogate()) continue; // the pair counts once, with its high half
        bytes += bytesOf(c);
    }
    // Half the font height per byte: at 10 pt an ASCII character is 100 twips and a Chinese one
    // 200; 9.5 pt with three bytes rounds to 285.
    return qRound(bytes * font_.size * 10.0);
}

QStringList PagePrinter::wrap(const QString& text, int width) const {
    // A width of zero or less, or text that already fits, comes back as a single unbroken line.
    if (width <= 0 || textWidth(text) <= width) return {text};
    QStringList lines;
    QString line;
    for (QChar c : text) {
        // Breaks before the character that would overflow, never inside a surrogate pair and never
        // leaving a line empty, so one character wider than width still gets its own line; at 10
        // pt and width 250, "abcd" gives "ab" and "cd".
        if (!line.isEmpty() && !c.isLowSurrogate() && textWidth(line + c) > width) {
            lines.append(line);
            line.clear();
        }
        line += c;
    }
    lines.append(line);
    return lines;
}

void PagePrinter::drawLineOfText(int x, int width, const QString& text) {
    // Empty text draws nothing; each line is drawn left-aligned (code 0) at the current y with the
    // current line height.
    if (canvas_ && open_ && !text.isEmpty()) canvas_->drawText(x, y_, width, lineHeight(), text, font_, 0);
}

void PagePrinter::PageText(const QString& text) {
    record(QStringLiteral("PageText"), {text});
    // Each CR LF ends a line: a segment is drawn with the room left to the right margin, x
    // advances by its width, and before the next segment x returns to the left margin and y drops
    // one line. At 10 pt with left margin 0, "AB\r\nC" draws AB at x 0, C 240 lower, and leaves x
    // at 100; a trailing CR LF leaves an empty segment that draws nothing.
    const QStringList segments = text.split(QStringLiteral("\r\n"));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& segment = segments[i];
        drawLineOfText(x_, paper_.width - marginRight_ - x_, segment);
        x_ += textWidth(segment);
        if (i + 1 < segments.size()) {
            x_ = marginLeft_;
            y_ += lineHeight();
        }
    }
}

void PagePrinter::PageParagraph(const QString& text) {
    record(QStringLiteral("PageParagraph"), {text});
    // Uses the full width between the margins whatever x was, and leaves y one line below the last
    // wrapped line.
    const int width = paper_.width - marginLeft_ - marginRight_;
    for (const QString& line : wrap(text, width)) {
        drawLineOfText(marginLeft_, width, line);
        y_ += lineHeight();
    }
    x_ = marginLeft_;
}

void PagePrinter::PageTable(const QString& format, const QString& body, const QString& fourth) {
    QStringList args{format, body};
    // Keeps the recorded arguments as called, so a replay through apply, which passes an empty
    // third argument when there is none, records the same operation.
    if (!fourth.isEmpty()) args.append(fourth);
    record(QStringLiteral("PageTable"), args);
    const QList<TableColumn> columns = parseFormat(format);
    const int height = lineHeight();
    for (const QString& row : rowsOf(body)) {
        // Cells beyond the format's columns are ignored and missing ones stay empty.
        const QStringList cells = row.split(QLatin1Char('|'));
        QList<QStringList> wrapped;
        qsizetype lines = 1;
        for (qsizetype c = 0; c < columns.size(); ++c) {
            wrapped.append(c < cells.size() ? wrap(cells[c], columns[c].width) : QStringList());
            lines = qMax(lines, wrapped.last().size());
        }
        // The tallest wrapped cell sets the row height: at 10 pt, "Fish soup" (900 twips) in a
        // 500-twip column wraps to two lines, so the row and each cell's border box are 480 high.
        const int rowHeight = static_cast<int>(lines) * height;
        // Each row starts at the left margin, whatever x was, and the columns sit side by side by
        // their widths.
        int x = marginLeft_;
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const TableColumn& column = columns[c];
            if (canvas_ && open_) {
                for (qsizetype l = 0; l < wrapped[c].size(); ++l)
                    if (!wrapped[c][l].isEmpty())
                        canvas_->drawText(x, y_ + static_cast<int>(l) * height, column.width, height,
                                          wrapped[c][l], font_, column.align);
                // Any non-zero border code boxes each cell.
                if (tableBorder_ != 0) canvas_->drawBox(x, y_, x + column.width, y_ + rowHeight, pen_);
            }
            x += column.width;
        }
        y_ += rowHeight;
    }
    x_ = marginLeft_;
}

PageDocument PagePrinter::takeDocument() {
    // Moved out and reset, so a second call returns an empty document until another PageEnd.
    PageDocument document = std::move(finished_);
    finished_ = PageDocument();
    return document;
}

bool PagePrinter::apply(const PageOperation& op) {
    const QStringList& a = op.args;
    // A missing argument reads as empty text, and so as 0 where a number is wanted.
    auto arg = [&a](qsizetype i) { return i < a.size() ? a[i] : QString(); };
    auto integer = [&](qsizetype i) { return arg(i).toInt(); };
    const QString& n = op.name;
    // Each name calls the public method of the same meaning, so a replayed operation is recorded
    // and drawn like a composed one; an unknown name changes nothing and gives false.
    if (n == u"PageStart")
        PageStart();
    else if (n == u"PageEnd")
        PageEnd();
    else if (n == u"PageNew")
        PageNew();
    else if (n == u"PageDevice")
        setPageDevice(arg(0));
    else if (n == u"PagePreview")
        setPagePreview(integer(0) != 0);
    else if (n == u"PageDocName")
        setPageDocName(arg(0));
    else if (n == u"PageX")
        setPageX(integer(0));
    else if (n == u"PageY")
        setPageY(integer(0));
    else if (n == u"PageMargins")
        setPageMargins(integer(0), integer(1), integer(2), integer(3));
    else if (n == u"PageOrientation")
        setPageOrientation(integer(0));
    else if (n == u"PageFontName")
        setPageFontName(arg(0));
    else if (n == u"PageFontSize")
        setPageFontSize(arg(0).toDouble());
    else if (n == u"PageFontBold")
        setPageFontBold(integer(0) != 0);
    else if (n == u"PageAlign")
        setPageAlign(integer(0));
    else if (n == u"PageLineSpacing")
        setPageLineSpacing(integer(0));
    else if (n == u"PagePen")
        setPagePen(integer(0));
    else if (n == u"PageTableBorder")
        setPageTableBorder(integer(0));
    else if (n == u"PagePaper")
        setPaper({integer(0), integer(1)});
    else if (n == u"PageLine")
        PageLine(integer(0), integer(1), integer(2), integer(3));
    else if (n == u"PageBox")
        PageBox(integer(0), integer(1), integer(2), integer(3));
    else if (n == u"PageText")
        PageText(arg(0));
    else if (n == u"PageParagraph")
        PageParagraph(arg(0));
    else if (n == u"PageTable")
        PageTable(arg(0), arg(1), arg(2));
    else
        return false;
    return true;
}

} // namespace tcpsrv
