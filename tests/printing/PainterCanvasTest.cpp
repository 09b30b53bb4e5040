#include "printing/page/PainterCanvas.h"
#include "printing/page/PagePrinter.h"

#include <QFontInfo>
#include <QImage>

#include <gtest/gtest.h>

using namespace tcpsrv;

namespace {

// 288 dots per inch: one pixel is 5 twips.
constexpr int kDpi = 288;
constexpr int kTwipsPerPixel = 1440 / kDpi;

QImage blankPage() {
    QImage image(PagePrinter::kPaperWidth / kTwipsPerPixel, PagePrinter::kPaperHeight / kTwipsPerPixel,
                 QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(kDpi / 0.0254));
    image.setDotsPerMeterY(qRound(kDpi / 0.0254));
    image.fill(Qt::white);
    return image;
}

bool isRed(QRgb p) {
    return qRed(p) > 160 && qGreen(p) < 100 && qBlue(p) < 100;
}
bool isDark(QRgb p) {
    return qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100;
}

// What was painted: the box around every pixel that is not white, and how
// many pixels are red or dark.
struct Ink {
    QRect box;
    int red = 0;
    int dark = 0;
};

Ink inkOf(const QImage& image) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (p == qRgb(255, 255, 255)) continue;
            ink.box = ink.box.united(QRect(x, y, 1, 1));
            ink.red += isRed(p) ? 1 : 0;
            ink.dark += isDark(p) ? 1 : 0;
        }
    return ink;
}

// Plays one page of drawing onto a fresh image.
template <typename Draw> QImage paint(Draw draw) {
    QImage image = blankPage();
    PainterCanvas canvas(&image, {});
    canvas.beginPage(1);
    draw(canvas);
    canvas.finish();
    EXPECT_TRUE(canvas.ok()) << canvas.errorText().toStdString();
    return image;
}

PageFont fontNamed(const QString& name, double size = 12) {
    return PageFont{name, size, false};
}

} // namespace

TEST(PainterCanvasTest, WindowsFaceNamesAreDrawnInTheInstalledFaces) {
    struct Case {
        const char16_t* windowsName;
        const char* family;
    };
    const Case cases[] = {
        {u"細明體", "AR PL UMing TW"},   {u"新細明體", "AR PL UMing TW"}, {u"MingLiU", "AR PL UMing TW"},
        {u"PMingLiU", "AR PL UMing TW"}, {u"mingliu", "AR PL UMing TW"},  {u"標楷體", "AR PL UKai TW"},
        {u"Arial", "Liberation Sans"},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf16(c.windowsName);
        EXPECT_EQ(pageFontFamily(name), QLatin1String(c.family)) << name.toStdString();
        // The face must really be there, or Qt quietly draws in another one.
        EXPECT_EQ(QFontInfo(PainterCanvas::qtFont(fontNamed(name))).family(), QLatin1String(c.family))
            << name.toStdString() << ": is the font package installed?";
    }
    for (const char* deviceFont : {"8 cpi", "8 cpi (RED)"})
        EXPECT_TRUE(QFontInfo(PainterCanvas::qtFont(fontNamed(QLatin1String(deviceFont)))).fixedPitch())
            << deviceFont;

    installPageFontSubstitutions();
    // Qt keeps the names in lower case.
    EXPECT_EQ(QFont::substitute(QStringLiteral("細明體")), QStringLiteral("ar pl uming tw"));
    EXPECT_EQ(QFont::substitute(QStringLiteral("Arial")), QStringLiteral("liberation sans"));
}

TEST(PainterCanvasTest, DeviceFontsPrintInTheirInkAndTheControlFontPrintsNothing) {
    struct Case {
        const char* font;
        bool red;
        bool dark;
    };
    const Case cases[] = {
        {"8 cpi (RED)", true, false},
        {"8 cpi", false, true},
        {"Arial", false, true},
        {"control", false, false},
    };
    for (const Case& c : cases) {
        const QImage image = paint([&](PainterCanvas& canvas) {
            canvas.drawText(300, 300, 3000, 300, QStringLiteral("外帶 ABC 123"),
                            fontNamed(QLatin1String(c.font), 14), 0);
        });
        const Ink ink = inkOf(image);
        EXPECT_EQ(ink.red > 50, c.red) << c.font << " red pixels " << ink.red;
        EXPECT_EQ(ink.dark > 50, c.dark) << c.font << " dark pixels " << ink.dark;
        if (!c.red && !c.dark) {
            EXPECT_TRUE(ink.box.isNull()) << c.font << " printed something";
        }
    }
}

TEST(PainterCanvasTest, BoxesAndLinesLandAtTheirTwips) {
    // A 1-inch square from (1, 0.5) inches, pen 20 twips (4 pixels, 2 each side of the edge).
    const Ink box = inkOf(paint([](PainterCanvas& c) { c.drawBox(1440, 720, 2880, 2160, 20); }));
    EXPECT_NEAR(box.box.left(), 1440 / kTwipsPerPixel - 2, 1);
    EXPECT_NEAR(box.box.top(), 720 / kTwipsPerPixel - 2, 1);
    EXPECT_NEAR(box.box.right(), 2880 / kTwipsPerPixel + 2, 1);
    EXPECT_NEAR(box.box.bottom(), 2160 / kTwipsPerPixel + 2, 1);

    const Ink line = inkOf(paint([](PainterCanvas& c) { c.drawLine(90, 4000, 3770, 4000, 10); }));
    EXPECT_NEAR(line.box.left(), 90 / kTwipsPerPixel, 2);
    EXPECT_NEAR(line.box.right(), 3770 / kTwipsPerPixel, 2);
    EXPECT_NEAR(line.box.center().y(), 4000 / kTwipsPerPixel, 1);
    EXPECT_LE(line.box.height(), 4);
}

TEST(PainterCanvasTest, AlignmentCodesPlaceTextInItsRoom) {
    // The room runs from 1000 to 4000 twips (200 to 800 pixels); the text top is at 1000 twips.
    constexpr int kLeft = 1000 / kTwipsPerPixel;
    constexpr int kRight = 4000 / kTwipsPerPixel;
    struct Case {
        int code;
        const char* where;
        int anchor; // where the ink's left edge, centre or right edge must be
    };
    for (const Case& c :
         {Case{0, "left", kLeft}, Case{1, "centred", (kLeft + kRight) / 2}, Case{2, "right", kRight}}) {
        const Ink ink = inkOf(paint([&](PainterCanvas& canvas) {
            canvas.drawText(1000, 1000, 3000, 288, QStringLiteral("宮保雞丁"),
                            fontNamed(QStringLiteral("細明體")), c.code);
        }));
        ASSERT_FALSE(ink.box.isNull()) << c.where;
        // Four Chinese characters of 12 points are about 4 x 240 twips (192 pixels) wide.
        EXPECT_NEAR(ink.box.width(), 192, 20) << c.where;
        EXPECT_NEAR(ink.box.top(), 1000 / kTwipsPerPixel, 12)
            << c.where << ": the text hangs from the top of its line";
        const int edge = c.code == 0 ? ink.box.left() : c.code == 1 ? ink.box.center().x() : ink.box.right();
        EXPECT_NEAR(edge, c.anchor, 6) << c.where;
    }
}

TEST(PainterCanvasTest, APlayedDocumentDrawsItsTextWhereThePagePrinterLaidItOut) {
    PagePrinter composer;
    composer.setPageMargins(500, 0, 0, 0);
    composer.setPageFontName(QStringLiteral("Arial"));
    composer.setPageFontSize(20);
    composer.PageStart();
    composer.setPageY(2000);
    composer.PageParagraph(QStringLiteral("HHHH"));
    composer.PageEnd();
    const PageDocument document = composer.takeDocument();

    QImage image = blankPage();
    PainterCanvas canvas(&image, {});
    document.play(canvas);
    ASSERT_TRUE(canvas.ok()) << canvas.errorText().toStdString();
    const Ink ink = inkOf(image);
    // An H stands on its baseline and reaches cap height: the ink begins a
    // little right of the margin and below the line's top.
    EXPECT_NEAR(ink.box.left(), 500 / kTwipsPerPixel, 8);
    EXPECT_GT(ink.box.top(), 2000 / kTwipsPerPixel);
    EXPECT_LT(ink.box.bottom(), (2000 + 480) / kTwipsPerPixel);
}

TEST(PainterCanvasTest, ADeviceThatCannotBePaintedIsReported) {
    QImage nothing;
    PainterCanvas canvas(&nothing, {});
    canvas.beginPage(1);
    canvas.drawText(0, 0, 100, 100, QStringLiteral("x"), fontNamed(QStringLiteral("Arial")), 0);
    canvas.finish();
    EXPECT_FALSE(canvas.ok());

    QImage image = blankPage();
    PainterCanvas onePage(&image, {}); // no way to a second page
    onePage.beginPage(1);
    onePage.beginPage(2);
    onePage.finish();
    EXPECT_FALSE(onePage.ok());
}
