/*
 * Builds the installer's test ticket as a JobDocument through an EscPosWriter and delivers it to
 * the named port at once with deliverDocument. The ticket is composed fresh on each call, so
 * printTestTicket needs no server, queue or earlier setup.
 */
#include "printing/PrintTest.h"

#include "printing/EscPos.h"
#include "printing/EscPosWriter.h"
#include "printing/JobDelivery.h"
#include "printing/JobDocument.h"
#include "printing/RawPort.h"

namespace tcpsrv {

JobDocument composeTestTicket(const QString& portName) {
    JobDocument document;
    EscPosWriter out(document);
    out.jobStart();
    out.control(EscPos::sizeNormal());
    // The first line names the port and the target rawPortTarget gives for it, so a wrong port
    // mapping shows on the paper itself.
    out.line(QStringLiteral("印表機測試 ") + portName.toUpper() + QStringLiteral(" -> ") + rawPortTarget(portName));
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

bool printTestTicket(const QString& portName, QString* why) {
    const DeliveryResult result = deliverDocument(portName, composeTestTicket(portName));
    // The reason is written only on failure, and it is written through why without a check, so
    // callers must pass a valid pointer.
    if (!result.delivered) *why = result.error;
    return result.delivered;
}

} // namespace tcpsrv
