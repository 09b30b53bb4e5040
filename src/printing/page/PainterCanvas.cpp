/*
 * Draws played page documents with a QPainter on any paint device, converting twips to device
 * units and mapping Windows face names to installed families. The painter begins on the first
 * beginPage, or in finish if no page began. Later pages come from the newPage callback, and finish
 * ends the painter. The first failure is kept in error_, and every later draw does nothing because
 * it goes through painting().
 */
#include "printing/page/PainterCanvas.h"

#include <QPagedPaintDevice>
#include <QPen>

#include <mutex>

namespace tcpsrv {

namespace {

const QString kMing = QStringLiteral("AR PL UMing TW");
const QString kKai = QStringLiteral("AR PL UKai TW");
const QString kSans = QStringLiteral("Liberation Sans");
const QString kMono = QStringLiteral("Liberation Mono");

// The printer-resident faces of the slip printers.
const QString kDeviceFont = QStringLiteral("8 cpi");
// Printed in red by inkOf; this face and the plain one both map to the monospaced family.
const QString kDeviceFontRed = QStringLiteral("8 cpi (RED)");
// drawText drops text set in this face.
const QString kControlFont = QStringLiteral("control");

struct Substitution {
    const char16_t* windowsName;
    const QString* family;
};

// Windows face names and the family each stands for, used both by pageFontFamily and for Qt's own
// substitution table.
const Substitution kSubstitutions[] = {
    {u"細明體", &kMing},   {u"新細明體", &kMing}, {u"MingLiU", &kMing},
    {u"PMingLiU", &kMing}, {u"標楷體", &kKai},    {u"Arial", &kSans},
};

// Only the first name is trimmed; the comparison ignores letter case.
bool sameName(const QString& a, const QString& b) {
    return a.trimmed().compare(b, Qt::CaseInsensitive) == 0;
}

// The same codes as the table format: 1 centred, 2 right, and anything else, including the page
// printer's 0, left.
int horizontalFlag(int alignCode) {
    switch (alignCode) {
    case 1:
        return Qt::AlignHCenter;
    case 2:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

} // namespace

QString pageFontFamily(const QString& windowsName) {
    // Windows matches face names without regard to letter case; so do we.
    for (const Substitution& s : kSubstitutions)
        if (sameName(windowsName, QString::fromUtf16(s.windowsName))) return *s.family;
    // A name matching none passes through unchanged for Qt to resolve.
    if (sameName(windowsName, kDeviceFont) || sameName(windowsName, kDeviceFontRed)) return kMono;
    return windowsName;
}

void installPageFontSubstitutions() {
    static std::once_flag once;
    // call_once registers the substitutions a single time even when several threads or canvases
    // call this.
    std::call_once(once, [] {
        for (const Substitution& s : kSubstitutions)
            QFont::insertSubstitution(QString::fromUtf16(s.windowsName), *s.family);
    });
}

QFont PainterCanvas::qtFont(const PageFont& font) {
    QFont result(pageFontFamily(font.name));
    // Asks Qt for a monospaced fallback when the mapped family is not installed.
    if (pageFontFamily(font.name) == kMono) result.setStyleHint(QFont::Monospace);
    // A size of zero or less prints at 10 points, the PageFont default.
    result.setPointSizeF(font.size > 0 ? font.size : 10);
    result.setBold(font.bold);
    // Outlines as designed: a printed page must match its layout, not a screen's pixel grid.
    result.setHintingPreference(QFont::PreferNoHinting);
    return result;
}

QColor PainterCanvas::inkOf(const PageFont& font) {
    return sameName(font.name, kDeviceFontRed) ? QColor(Qt::red) : QColor(Qt::black);
}

bool PainterCanvas::printsNothing(const PageFont& font) {
    return sameName(font.name, kControlFont);
}

PainterCanvas::PainterCanvas(QPagedPaintDevice* device)
    : PainterCanvas(device, [device] { return device->newPage(); }) {}

// Device units per twip from the horizontal logical DPI, e.g. 300 dpi gives 300/1440 ≈ 0.208; a
// null device gives 0 and fails at the first beginPage.
PainterCanvas::PainterCanvas(QPaintDevice* device, std::function<bool()> newPage)
    : device_(device), newPage_(std::move(newPage)),
      unitsPerTwip_(device ? device->logicalDpiX() / 1440.0 : 0) {}

PainterCanvas::~PainterCanvas() {
    if (painter_.isActive()) painter_.end();
}

// Before the first page, after finish or after any error, nothing is painted.
bool PainterCanvas::painting() {
    if (!begun_ || finished_ || !error_.isEmpty()) return false;
    return painter_.isActive();
}

void PainterCanvas::beginPage(int number) {
    if (!error_.isEmpty() || finished_) return;
    if (!begun_) {
        begun_ = true;
        // The first call opens the painter, which is itself the first page; its number is not
        // checked.
        if (!device_ || !painter_.begin(device_)) {
            error_ = QStringLiteral("the page cannot be painted on");
            return;
        }
        painter_.setRenderHint(QPainter::Antialiasing, true);
        painter_.setRenderHint(QPainter::TextAntialiasing, true);
        return;
    }
    // A later number above 1 asks the callback for a page; a missing or failing callback records
    // the error.
    if (number > 1 && painter_.isActive() && !(newPage_ && newPage_()))
        error_ = QStringLiteral("no new page");
}

void PainterCanvas::drawText(int x, int y, int width, int height, const QString& text, const PageFont& font,
                             int alignCode) {
    if (!painting() || text.isEmpty() || printsNothing(font)) return;
    painter_.setFont(qtFont(font));
    painter_.setPen(inkOf(font));
    // Negative sizes clamp to 0; with TextDontClip the box only anchors the text, which may run
    // past it.
    const QRectF box(toDevice(x), toDevice(y), toDevice(qMax(width, 0)), toDevice(qMax(height, 0)));
    // A text longer than its room still prints whole, as the page printer does.
    painter_.drawText(box, horizontalFlag(alignCode) | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                      text);
}

QPen PainterCanvas::penOf(int penTwips) const {
    QPen pen(Qt::black);
    // At least 1 twip, so a pen of 0 still draws a visible line.
    pen.setWidthF(toDevice(qMax(penTwips, 1)));
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

void PainterCanvas::drawLine(int x1, int y1, int x2, int y2, int penTwips) {
    if (!painting()) return;
    painter_.setPen(penOf(penTwips));
    painter_.drawLine(QPointF(toDevice(x1), toDevice(y1)), QPointF(toDevice(x2), toDevice(y2)));
}

void PainterCanvas::drawBox(int x1, int y1, int x2, int y2, int penTwips) {
    if (!painting()) return;
    painter_.setPen(penOf(penTwips));
    painter_.setBrush(Qt::NoBrush);
    // normalized lets the corners come in either order.
    painter_.drawRect(
        QRectF(QPointF(toDevice(x1), toDevice(y1)), QPointF(toDevice(x2), toDevice(y2))).normalized());
}

void PainterCanvas::finish() {
    // Only the first call acts; later beginPage and draw calls are ignored.
    if (finished_) return;
    finished_ = true;
    if (!begun_) {
        // A document without a page still makes its (empty) page.
        begun_ = true;
        if (!device_ || !painter_.begin(device_)) error_ = QStringLiteral("the page cannot be painted on");
    }
    // An end failure is kept only when no earlier error was recorded, so the first cause stays.
    if (painter_.isActive() && !painter_.end() && error_.isEmpty())
        error_ = QStringLiteral("the page cannot be finished");
}

} // namespace tcpsrv
