/*
 * Tests for the page printer. They check that text, tables and paragraphs move the current
 * position by whole lines of the font size and line spacing. They check that a new page resets the
 * position and advances the page number. They also check that the recorded document can be turned
 * into stored text, read back and replayed onto a canvas, giving exactly the drawing calls the
 * direct canvas received. RecordingCanvas turns each call into one line of text, so two runs can
 * be compared as string lists.
 */
#include "printing/page/PagePrinter.h"

#include <gtest/gtest.h>

using namespace tcpsrv;

namespace {

// Draws nothing; keeps what it was asked to draw, one line each.
class RecordingCanvas : public PageCanvas {
public:
    // Each override appends one formatted entry in call order, so comparing two lists checks both
    // the content and the order of the drawing.
    QStringList drawn;
    void beginPage(int number) override { drawn.append(QStringLiteral("page %1").arg(number)); }
    // The unnamed height argument is left out of the entry, so only position, width, alignment,
    // point size and text take part in comparisons.
    void drawText(int x, int y, int width, int, const QString& text, const PageFont& font,
                  int align) override {
        drawn.append(QStringLiteral("text %1,%2 w%3 a%4 %5pt %6")
                         .arg(x)
                         .arg(y)
                         .arg(width)
                         .arg(align)
                         .arg(font.size)
                         .arg(text));
    }
    void drawLine(int x1, int y1, int x2, int y2, int pen) override {
        drawn.append(QStringLiteral("line %1,%2-%3,%4 p%5").arg(x1).arg(y1).arg(x2).arg(y2).arg(pen));
    }
    void drawBox(int x1, int y1, int x2, int y2, int pen) override {
        drawn.append(QStringLiteral("box %1,%2-%3,%4 p%5").arg(x1).arg(y1).arg(x2).arg(y2).arg(pen));
    }
    void finish() override { drawn.append(QStringLiteral("end")); }
};

} // namespace

TEST(PagePrinterTest, TextAndTablesMoveThePositionByTheirLines) {
    PagePrinter p;
    p.setPageMargins(90, 0, 0, 0);
    p.setPageFontSize(10); // 200 twips high, 240 a line at single spacing
    p.PageStart();
    EXPECT_EQ(p.PageNumber(), 1);
    p.setPageY(100);
    p.PageText(QStringLiteral("AB"));
    EXPECT_EQ(p.PageX(), 90 + 200) << "two ASCII bytes of 100 twips each";
    EXPECT_EQ(p.PageY(), 100);
    // The line break sends X back to the left margin (90) and moves Y down one line: 100 + 240 =
    // 340.
    p.PageText(QStringLiteral("桌\r\n"));
    EXPECT_EQ(p.PageX(), 90);
    EXPECT_EQ(p.PageY(), 340);

    p.setPageLineSpacing(110); // 264 a line
    // Two rows; the second's 2000-twip name wraps onto a second line.
    p.PageTable(QStringLiteral("^500|<2000;"),
                QStringLiteral("1|Fish;2|") + QString(25, QLatin1Char('x')) + QLatin1Char(';'));
    // The first row takes one 264-twip line. The second row's 25 x's do not fit in the 2000-twip
    // cell and take two, so Y ends three lines below 340.
    EXPECT_EQ(p.PageY(), 340 + 264 + 2 * 264);
    p.PageParagraph(QString(50, QChar(0x83DC))); // 50 Chinese characters wrap on a 4445-twip line
    // The paragraph is expected to take three lines, so Y is 340 + 6 × 264 = 1924.
    EXPECT_EQ(p.PageY(), 340 + 3 * 264 + 3 * 264);

    p.PageNew();
    EXPECT_EQ(p.PageNumber(), 2);
    // PageNew raises the page number and puts Y back at 0, whatever position the previous page
    // reached.
    EXPECT_EQ(p.PageY(), 0);
    p.PageEnd();
    const PageDocument doc = p.takeDocument();
    // The settings made before PageStart are not among these texts. Index 1 holds the PageY call
    // made between PageStart and the first text.
    EXPECT_EQ(doc.operationTexts().first(), QStringLiteral("PageStart()"));
    EXPECT_EQ(doc.operationTexts()[2], QStringLiteral("PageText(AB)"));
    // Carriage return and line feed appear escaped in the operation text, as backslash-r
    // backslash-n.
    EXPECT_EQ(doc.operationTexts()[3], QStringLiteral("PageText(桌\\r\\n)"));
    EXPECT_EQ(doc.operationTexts().last(), QStringLiteral("PageEnd()"));
    EXPECT_TRUE(p.takeDocument().isEmpty()) << "a document is given away once";
}

TEST(PagePrinterTest, AStoredDocumentPlaysTheSamePageWithTheStateItBeganWith) {
    RecordingCanvas direct;
    // With a canvas given, the printer draws as it goes while still recording the document that is
    // checked against the replay.
    PagePrinter p(&direct);
    p.setPageDevice(QStringLiteral("Kitchen_PDF"));
    p.setPageMargins(90, 0, 0, 0);
    p.setPageFontName(QStringLiteral("細明體"));
    p.setPageFontSize(12);
    p.setPageTableBorder(10);
    p.PageStart();
    p.setPagePen(50);
    p.PageBox(90, 100, 3890, 8100);
    p.setPageY(200);
    p.PageText(QStringLiteral("     點菜單號 - 0007\r\n"));
    p.PageTable(QStringLiteral(">850|<1150;"), QStringLiteral("桌 次:|A05-1;"), QStringLiteral("1"));
    p.PageLine(90, p.PageY(), 3890, p.PageY());
    p.PageEnd();

    PageDocument stored;
    // A round trip through stored text must succeed and keep the device name. The next call shows
    // that text which is not a stored page document is refused.
    ASSERT_TRUE(PageDocument::fromStoredText(p.takeDocument().toStoredText(), &stored));
    EXPECT_EQ(stored.device, QStringLiteral("Kitchen_PDF"));
    EXPECT_FALSE(PageDocument::fromStoredText(QStringLiteral("G0AAAAMbQA=="), &stored))
        << "a raw job is no page";

    RecordingCanvas replayed;
    // The replay must reproduce every call of the direct run, including the font, border and pen
    // that were set before or during the page.
    stored.play(replayed);
    EXPECT_EQ(replayed.drawn, direct.drawn);
    EXPECT_TRUE(direct.drawn.contains(QStringLiteral("text 90,200 w4445 a0 12pt      點菜單號 - 0007")));
    // The table row starts one 12-point line (288) below the text: 200 + 288 = 488. The
    // right-aligned first cell reports align 2.
    EXPECT_TRUE(direct.drawn.contains(QStringLiteral("text 90,488 w850 a2 12pt 桌 次:")))
        << direct.drawn.join(QLatin1Char('\n')).toStdString();
    // The second cell starts at 90 + 850 = 940 and ends 1150 further on at 2090. With border 10 it
    // is boxed with pen 50, down one line to 776.
    EXPECT_TRUE(direct.drawn.contains(QStringLiteral("box 940,488-2090,776 p50"))) << "bordered cells";
}
