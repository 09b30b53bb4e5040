/*
 * Draws activity rows onto a printer as a paged report. The body font is measured on the printer
 * to get the row height, which fixes the rows per page and the page count before anything is
 * drawn. Each page then repeats the title block, the print time and program id, the column heads,
 * its slice of rows and a page number. The print time is read once, so every page shows the same
 * moment.
 */
#include "gui/ActivityPrint.h"

#include "base/FileHelpers.h"
#include "base/ProcessSettings.h"
#include "base/WinPaths.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <algorithm>

namespace tcpsrv {

namespace {

const QString kHeaderText = QStringLiteral("LOG列印");

// Registers the substitution on every call before building the font; Qt keeps the substitution
// table application-wide.
QFont reportFont(int points, bool bold = false) {
    // The Windows face maps to the matching free face of the machine.
    QFont::insertSubstitution(QStringLiteral("標楷體"), QStringLiteral("AR PL UKai TW"));
    QFont f(QStringLiteral("標楷體"), points);
    f.setBold(bold);
    return f;
}

} // namespace

int printActivity(QPrinter& printer, const QList<ActivityLog::Entry>& rows, const QString& prog) {
    QPainter painter;
    // When painting on the printer cannot begin, nothing is drawn and 0 pages are reported.
    if (!painter.begin(&printer)) return 0;
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QFont titleFont = reportFont(14, true);
    const QFont bodyFont = reportFont(9);
    painter.setFont(bodyFont);
    // Metrics are measured against the printer so line heights are in printer pixels, the same
    // units as the page rectangle.
    const int line = QFontMetrics(bodyFont, &printer).lineSpacing();
    painter.setFont(titleFont);
    const int titleLine = QFontMetrics(titleFont, &printer).lineSpacing();

    const int top = page.top() + titleLine * 2 + line * 2; // shop name, header text, print time, column heads
    const int bottom = page.bottom() - line * 2;           // page number line
    const int perPage = std::max(1, (bottom - top) / line);
    // Ceiling division: 150 rows at 67 per page give 3 pages, and an empty list still prints one
    // page of headings.
    const int pages = std::max(1, static_cast<int>((rows.size() + perPage - 1) / perPage));
    const QString printedAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    const QStringList heads = ActivityLog::headerTexts();
    // Left edges of the time, kind and message columns, at 0%, 26% and 46% of the page width.
    const int columns[] = {page.left(), page.left() + page.width() * 26 / 100,
                           page.left() + page.width() * 46 / 100};
    const ProcessSettings& g = processSettings();
    const QString logoPath = g.LogoFile.isEmpty() ? QString() : toLocalPath(g.LogoFile);
    const QImage logo = !logoPath.isEmpty() && FileExists(logoPath) ? QImage(logoPath) : QImage();

    for (int p = 0; p < pages; ++p) {
        if (p > 0) printer.newPage();
        painter.setFont(titleFont);
        int y = page.top();
        painter.drawText(QRect(page.left(), y, page.width(), titleLine), Qt::AlignHCenter, g.CustName);
        y += titleLine;
        painter.drawText(QRect(page.left(), y, page.width(), titleLine), Qt::AlignHCenter, kHeaderText);
        y += titleLine;
        if (!logo.isNull())
            painter.drawImage(QRect(page.left(), page.top(), titleLine * 2, titleLine * 2), logo);
        painter.setFont(bodyFont);
        painter.drawText(QRect(page.left(), y, page.width(), line), Qt::AlignLeft,
                         QStringLiteral("列印時間: ") + printedAt);
        // Print time and program id share one line, left- and right-aligned in the same rectangle.
        painter.drawText(QRect(page.left(), y, page.width(), line), Qt::AlignRight,
                         QStringLiteral("程式編號:") + prog);
        y += line;
        for (int c = 0; c < 3; ++c)
            painter.drawText(columns[c], y + line - line / 4, heads[c]);
        painter.drawLine(page.left(), y + line, page.right(), y + line);
        y += line;
        // Page p holds rows p*perPage up to but not including (p+1)*perPage, stopping early at the
        // last row.
        for (int r = p * perPage; r < rows.size() && r < (p + 1) * perPage; ++r) {
            const ActivityLog::Entry& e = rows[r];
            const int baseline = y + line - line / 4;
            painter.drawText(columns[0], baseline, ActivityLog::timeText(e.when));
            painter.drawText(columns[1], baseline, e.kind);
            // The message gets a rectangle from its column to the right edge, unlike the two
            // columns drawn at a point.
            painter.drawText(QRect(columns[2], y, page.right() - columns[2], line), Qt::AlignLeft, e.message);
            y += line;
        }
        painter.drawText(QRect(page.left(), page.bottom() - line, page.width(), line), Qt::AlignRight,
                         QStringLiteral("頁次:") + QString::number(p + 1) + QLatin1Char('/') +
                             QString::number(pages));
    }
    painter.end();
    return pages;
}

} // namespace tcpsrv
