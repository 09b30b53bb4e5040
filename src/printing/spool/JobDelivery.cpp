#include "printing/spool/JobDelivery.h"

#include "printing/escpos/EscPosWriter.h"
#include "printing/spool/BackupLine.h"
#include "printing/spool/PageDelivery.h"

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

QString statusHoldReason(std::optional<unsigned char> printerStatus,
                         std::optional<unsigned char> paperStatus) {
    if (printerStatus && isStatusByte(*printerStatus) && (*printerStatus & 0x08))
        return QStringLiteral("printer offline");
    if (paperStatus && isStatusByte(*paperStatus) && (*paperStatus & 0x60) == 0x60)
        return QStringLiteral("paper out");
    return {};
}

DeliveryResult deliverDocument(const QString& portName, const JobDocument& document,
                               const PrinterHost* host) {
    RawPort port; // closed on every way out
    if (!(host ? port.open(portName, *host) : port.open(portName))) return {false, port.errorText()};
    if (port.isNetwork()) {
        // A printer that does not answer at once does not report status; the job goes ahead.
        const std::optional<unsigned char> printer = askStatus(port, 1);
        const std::optional<unsigned char> paper = printer ? askStatus(port, 4) : std::nullopt;
        const QString hold = statusHoldReason(printer, paper);
        if (!hold.isEmpty()) return {false, portName.toUpper() + QStringLiteral(": ") + hold};
    }
    bool sent = false; // from the first write on, part of the job may be on paper
    for (const JobDocument::Piece& piece : document.pieces()) {
        if (piece.pauseMs > 0) {
            // The wait lets a printer finish its reset; a file has none, and
            // would hold every ticket behind it for nothing.
            if (!port.isFile()) PauseSeconds(static_cast<float>(piece.pauseMs) / 1000.0f);
            continue;
        }
        sent = sent || !piece.bytes.isEmpty();
        if (!port.write(piece.bytes))
            return {false, portName.toUpper() + QStringLiteral(": ") + port.errorText(), sent};
    }
    if (!port.finish()) return {false, portName.toUpper() + QStringLiteral(": ") + port.errorText(), sent};
    return {true, QString(), sent};
}

bool StoredDocument::read(const QString& text) {
    page = PageDocument::isStoredPage(text);
    return page ? PageDocument::fromStoredText(text, &pages) : JobDocument::fromStoredText(text, &raw);
}

DeliveryWorker::DeliveryWorker(QString previewFolder) : previewFolder_(std::move(previewFolder)) {
    connect(&lookup_, &PrinterHostLookup::finished, this,
            [this](const PrinterHost& host) { finish(deliverDocument(port_, raw_, &host)); });
}

QString printerNotReady(const QString& printer) {
    if (!isRawPortName(printer)) return pageQueueNotReady(printer);
    RawPort port;
    if (!port.open(printer)) return port.errorText();
    if (!port.isNetwork()) return {};
    const std::optional<unsigned char> status = askStatus(port, 1);
    const std::optional<unsigned char> paper = status ? askStatus(port, 4) : std::nullopt;
    return statusHoldReason(status, paper);
}

void DeliveryWorker::deliver(qint64 jobId, const QString& port, const StoredDocument& document,
                             const DeliveryOptions& options) {
    jobId_ = jobId;
    if (document.page) {
        finish(deliverPageDocument(port, document.pages, previewFolder_, jobId, options));
        return;
    }
    const JobDocument raw = withLeadLines(document.raw, leadLines(options.resent, options.backupOf));
    const QString host = printerHostToLookUp(port);
    if (host.isEmpty()) {
        finish(deliverDocument(port, raw));
        return;
    }
    port_ = port;
    raw_ = raw;
    lookup_.start(host, RawPort::kConnectLimitMs); // the delivery follows its answer
}

void DeliveryWorker::probe(const QString& printer) {
    // A name lookup here holds this thread for at most the connect limit;
    // the printer is passed over meanwhile, so no job of it waits on that.
    const QString why = printerNotReady(printer);
    emit probed(why.isEmpty(), why);
}

void DeliveryWorker::finish(const DeliveryResult& result) {
    raw_ = JobDocument();
    emit delivered(jobId_, result.delivered, result.error, result.sent);
}

PrinterDeliveryThread::PrinterDeliveryThread(const QString& previewFolder, const QString& printer)
    : worker_(new DeliveryWorker(previewFolder)) {
    thread_.setObjectName(QStringLiteral("print-") + printer);
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

PrinterDeliveryThread::~PrinterDeliveryThread() {
    thread_.quit();
    thread_.wait();
}

void PrinterDeliveryThread::deliver(qint64 jobId, const QString& port, StoredDocument document,
                                    DeliveryOptions options) {
    QMetaObject::invokeMethod(
        worker_,
        [worker = worker_, jobId, port, document = std::move(document), options = std::move(options)] {
            worker->deliver(jobId, port, document, options);
        },
        Qt::QueuedConnection);
}

void PrinterDeliveryThread::probe(const QString& printer) {
    QMetaObject::invokeMethod(
        worker_, [worker = worker_, printer] { worker->probe(printer); }, Qt::QueuedConnection);
}

} // namespace tcpsrv
