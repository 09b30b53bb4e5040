#pragma once

#include "printing/page/PageCanvas.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>

#include <functional>

class QPagedPaintDevice;
class QPaintDevice;

namespace tcpsrv {

// The face a Windows font name of the documents is drawn with here:
// 細明體, 新細明體, MingLiU and PMingLiU in "AR PL UMing TW", 標楷體 in
// "AR PL UKai TW", Arial in "Liberation Sans", the printer-resident "8 cpi"
// faces in a monospace one; any other name as it is.
QString pageFontFamily(const QString& windowsName);

// Registers those names with QFont::insertSubstitution, once per process,
// for whatever else lays text out in them (the console's preview). Call it
// on the main thread before painting starts elsewhere.
void installPageFontSubstitutions();

// Draws a page document with a QPainter on a paged device (a QPrinter, a
// PDF writer, an image for tests): twips become device units at the
// device's resolution, measured from the paper's top-left corner.
class PainterCanvas : public PageCanvas {
public:
    explicit PainterCanvas(QPagedPaintDevice* device);
    // Any device (an image); newPage moves it to the next page, false when it cannot.
    PainterCanvas(QPaintDevice* device, std::function<bool()> newPage);
    ~PainterCanvas() override;
    PainterCanvas(const PainterCanvas&) = delete;
    PainterCanvas& operator=(const PainterCanvas&) = delete;

    void beginPage(int number) override;
    void drawText(int x, int y, int width, int height, const QString& text, const PageFont& font,
                  int alignCode) override;
    void drawLine(int x1, int y1, int x2, int y2, int penTwips) override;
    void drawBox(int x1, int y1, int x2, int y2, int penTwips) override;
    void finish() override;

    // False when the device could not be painted on or not finished; why.
    bool ok() const { return error_.isEmpty(); }
    QString errorText() const { return error_; }

    // How a page font is drawn: the Qt font, its ink, and whether it prints
    // at all (the "control" font carries only the bell of a slip printer).
    static QFont qtFont(const PageFont& font);
    static QColor inkOf(const PageFont& font);
    static bool printsNothing(const PageFont& font);

    // Device units of a length in twips.
    double toDevice(int twips) const { return twips * unitsPerTwip_; }

private:
    bool painting();
    QPen penOf(int penTwips) const;

    QPaintDevice* device_;
    std::function<bool()> newPage_;
    QPainter painter_;
    double unitsPerTwip_;
    bool begun_ = false;
    bool finished_ = false;
    QString error_;
};

} // namespace tcpsrv
