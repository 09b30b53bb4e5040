#include "printing/JobDelivery.h"

#include "printing/EscPosWriter.h"
#include "printing/JobDocument.h"
#include "printing/RawPort.h"

#include <QByteArray>

namespace tcpsrv {

namespace {

// Every status byte has bits 1 and 4 set and bits 0 and 7 clear; anything
// else is not a status answer (a printer echoing or talking another language).
bool isStatusByte(unsigned char b) {
    return (b & 0x93) == 0x12;
}

std::optional<unsigned char> askStatus(RawPort& port, char n) {
    const char request[3] = {0x10, 0x04, n}; // DLE EOT n
    unsigned char answer = 0;
    if (!port.askStatus(QByteArrayView(request, 3), kStatusAnswerLimitMs, &answer)) return std::nullopt;
    return answer;
}

} // namespace

QString statusHoldReason(std::optional<unsigned char> printerStatus, std::optional<unsigned char> paperStatus) {
    if (printerStatus && isStatusByte(*printerStatus) && (*printerStatus & 0x08))
        return QStringLiteral("printer offline");
    if (paperStatus && isStatusByte(*paperStatus) && (*paperStatus & 0x60) == 0x60)
        return QStringLiteral("paper out");
    return {};
}

DeliveryResult deliverDocument(const QString& portName, const JobDocument& document) {
    RawPort port; // closed on every way out
    if (!port.open(portName)) return {false, port.errorText()};
    if (port.isNetwork()) {
        // A printer that does not answer at once does not report status; the job goes ahead.
        const std::optional<unsigned char> printer = askStatus(port, 1);
        const std::optional<unsigned char> paper = printer ? askStatus(port, 4) : std::nullopt;
        const QString hold = statusHoldReason(printer, paper);
        if (!hold.isEmpty()) return {false, portName.toUpper() + QStringLiteral(": ") + hold};
    }
    for (const JobDocument::Piece& piece : document.pieces()) {
        if (piece.pauseMs > 0) {
            // The wait lets a printer finish its reset; a file has none, and
            // would hold every ticket behind it for nothing.
            if (!port.isFile()) PauseSeconds(static_cast<float>(piece.pauseMs) / 1000.0f);
            continue;
        }
        if (!port.write(piece.bytes)) return {false, portName.toUpper() + QStringLiteral(": ") + port.errorText()};
    }
    if (!port.finish()) return {false, portName.toUpper() + QStringLiteral(": ") + port.errorText()};
    return {true, QString()};
}

} // namespace tcpsrv
