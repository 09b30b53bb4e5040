/*
 * Composes and sends two kinds of printer test: an ESC/POS ticket for a raw port and a laid-out
 * page for a page-printing queue. Each compose function only builds the document; the matching
 * print function hands it to the delivery code and reports whether it got through, with the reason
 * written to why on failure.
 */
#include "printing/spool/PrintTest.h"

#include "printing/escpos/EscPos.h"
#include "printing/escpos/EscPosWriter.h"
#include "printing/escpos/JobDocument.h"
#include "printing/page/PageDocument.h"
#include "printing/page/PagePrinter.h"
#include "printing/spool/JobDelivery.h"
#include "printing/spool/PageDelivery.h"
#include "printing/spool/RawPort.h"

namespace tcpsrv {

// Prints the port, its raw target, Chinese sample text and column rulers at normal size, then a
// line each at wide and big size. It returns to normal size before ending so the next job does not
// start enlarged.
JobDocument composeTestTicket(const QString& portName) {
    JobDocument document;
    EscPosWriter out(document);
    out.jobStart();
    out.control(EscPos::sizeNormal());
    out.line(QStringLiteral("印表機測試 ") + portName.toUpper() + QStringLiteral(" -> ") +
             rawPortTarget(portName));
    out.line(QStringLiteral("中文測試: 點單 出菜單 打包單 號碼單 服務費"));
    // Ten-column marks, then every column: 42 columns at normal size.
    out.line(QStringLiteral("         1         2         3         4  "));
    out.line(QStringLiteral("123456789012345678901234567890123456789012"));
    out.line(QStringLiteral("正常字 SizeNormal 12345"));
    out.control(EscPos::sizeWide());
    out.line(QStringLiteral("寬字 SizeWide 123"));
    out.control(EscPos::sizeBig());
    out.line(QStringLiteral("大字 SizeBig 123"));
    out.control(EscPos::sizeNormal());
    out.jobEnd(5);
    return document;
}

// why must point somewhere whenever delivery can fail. It is written only on failure and left
// untouched on success.
bool printTestTicket(const QString& portName, QString* why) {
    const DeliveryResult result = deliverDocument(portName, composeTestTicket(portName));
    if (!result.delivered) *why = result.error;
    return result.delivered;
}

PageDocument composeTestPage(const QString& queueName) {
    constexpr int kLeft = 90;    // the slips' default left margin
    constexpr int kWidth = 3680; // and their content width
    PagePrinter page;
    page.setPageDevice(queueName);
    page.setPagePreview(false);
    page.setPageOrientation(0);
    page.setPageMargins(kLeft, 100, 0, 0);
    page.setPageTableBorder(10);
    page.setPageDocName(QStringLiteral("tcpsrv print-test"));
    page.PageStart();
    page.setPageFontName(QStringLiteral("細明體"));
    page.setPageFontSize(14);
    page.setPageFontBold(true);
    page.PageParagraph(QStringLiteral("印表機測試 ") + queueName);
    page.setPageFontSize(10);
    page.setPageFontBold(false);
    page.PageParagraph(QStringLiteral("中文測試: 點單 出菜單 打包單 號碼單 服務費"));
    // The rule is drawn 40 below the current Y, then Y moves down 80 so the next text clears it.
    page.PageLine(kLeft, page.PageY() + 40, kLeft + kWidth, page.PageY() + 40);
    page.setPageY(page.PageY() + 80);
    // Each face is set and then printed by its own name, so the sheet shows how the queue renders
    // that font.
    for (const char16_t* face : {u"細明體", u"新細明體", u"標楷體", u"Arial", u"8 cpi", u"8 cpi (RED)"}) {
        page.setPageFontName(QString::fromUtf16(face));
        page.PageParagraph(QString::fromUtf16(face) + QStringLiteral(" 字型 ABC 123"));
    }
    page.setPageFontName(QStringLiteral("細明體"));
    page.setPageY(page.PageY() + 80);
    // Taken before the table so the box can enclose it with 40 to spare, from left 50 (kLeft − 40)
    // to top tableTop − 40.
    const int tableTop = page.PageY();
    page.PageTable(QStringLiteral("^500|<2000|>600|<580;"),
                   QStringLiteral("1|宮保雞丁|2|;2|酸辣湯|1|加辣;3|Coffee 咖啡|10|;"));
    page.PageBox(kLeft - 40, tableTop - 40, kLeft + kWidth, page.PageY() + 40);
    page.PageEnd();
    return page.takeDocument();
}

bool printTestPage(const QString& queueName, QString* why) {
    const DeliveryResult result = deliverPageDocument(queueName, composeTestPage(queueName), QString(), 0);
    if (!result.delivered) *why = result.error;
    return result.delivered;
}

} // namespace tcpsrv
