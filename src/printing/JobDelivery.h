#pragma once

#include <QString>

#include <optional>

namespace tcpsrv {

class JobDocument;

// What one delivery attempt came to.
struct DeliveryResult {
    bool delivered = false; // the printer took every byte
    QString error;          // why not, for the job's last error and the log
};

// Plays a composed job to a raw port: opens it, asks a network printer for
// its real-time status first, writes the bytes in order waiting out the
// pauses between them, and waits until the printer has taken everything.
// Runs on the delivering thread; it may take several seconds.
DeliveryResult deliverDocument(const QString& portName, const JobDocument& document);

// How long a network printer has to answer a status request (DLE EOT n).
constexpr int kStatusAnswerLimitMs = 1000;

// Why a printer's status answers hold the job: printer status (DLE EOT 1)
// and roll-paper status (DLE EOT 4), each empty when it did not answer.
// Empty when the job may go: ready, or the printer reports no status.
QString statusHoldReason(std::optional<unsigned char> printerStatus, std::optional<unsigned char> paperStatus);

} // namespace tcpsrv
