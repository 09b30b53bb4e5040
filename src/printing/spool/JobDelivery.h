#pragma once

#include "printing/escpos/JobDocument.h"
#include "printing/page/PageDocument.h"
#include "printing/spool/RawPort.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <optional>

namespace tcpsrv {

// What one delivery attempt came to.
struct DeliveryResult {
    bool delivered = false; // the printer took every byte
    QString error;          // why not, for the job's last error and the log
    // Bytes of the job may have reached the printer: the first write was
    // started (raw), the queue took the document (page), a preview was
    // saved. False for an attempt that failed before any left.
    bool sent = false;
};

// Plays a composed job to a raw port: opens it, asks a network printer for
// its real-time status first, writes the bytes in order waiting out the
// pauses between them, and waits until the printer has taken everything.
// Runs on the delivering thread; it may take several seconds. host: the
// network printer's host name already looked up (see RawPort::open).
DeliveryResult deliverDocument(const QString& portName, const JobDocument& document,
                               const PrinterHost* host = nullptr);

// How long a network printer has to answer a status request (DLE EOT n).
constexpr int kStatusAnswerLimitMs = 1000;

// Why a printer's status answers hold the job: printer status (DLE EOT 1)
// and roll-paper status (DLE EOT 4), each empty when it did not answer.
// Empty when the job may go: ready, or the printer reports no status.
QString statusHoldReason(std::optional<unsigned char> printerStatus,
                         std::optional<unsigned char> paperStatus);

// A stored job of either kind, read from its stored text.
struct StoredDocument {
    bool page = false;
    JobDocument raw;
    PageDocument pages;

    // False when the text is no document of either kind.
    bool read(const QString& text);
};

// How one attempt goes besides the document itself.
struct DeliveryOptions {
    // The printer the job was made for, when this one prints it as its
    // backup: the ticket then carries the backup line. Empty otherwise.
    QString backupOf;
    // The job may already be on paper: the ticket then carries the resent
    // line (above the backup line when it has both).
    bool resent = false;
    // For a page printer: how long the queue has to complete the job
    // before it counts as not printed (and is cancelled there); 0: handed
    // to the queue is enough.
    int completionLimitMs = 0;
};

// Whether a printer takes jobs at this moment, without printing anything:
// a network printer answers its status query online (or, like a printer
// that reports no status, not at all); a device or a file opens; a CUPS
// queue is idle or printing and accepting jobs. Empty when it does; why not.
QString printerNotReady(const QString& printer);

// Delivers one printer's jobs, one attempt at a time, on the thread it
// lives in (a PrinterDeliveryThread's). A raw job for a network printer
// named by its host name is looked up first, without holding the thread.
class DeliveryWorker : public QObject {
    Q_OBJECT
public:
    // Previews of page documents are saved as PDF in previewFolder.
    explicit DeliveryWorker(QString previewFolder);

    // Delivers the document to the port, or a page document to the page
    // printer of that name; delivered() answers.
    void deliver(qint64 jobId, const QString& port, const StoredDocument& document,
                 const DeliveryOptions& options = {});
    // Looks whether the printer takes jobs again; probed() answers.
    void probe(const QString& printer);

signals:
    void delivered(qint64 jobId, bool ok, const QString& error, bool sent);
    void probed(bool ready, const QString& why);

private:
    void finish(const DeliveryResult& result);

    const QString previewFolder_;
    PrinterHostLookup lookup_{this};
    qint64 jobId_ = 0;
    QString port_;    // while its host name is looked up
    JobDocument raw_; // the same
};

// One printer's delivery thread, kept while the spooler runs: a thread
// started per job cost more than writing a kitchen ticket to its port (a new
// stack and a new allocation arena every time). It owns the thread and the
// worker that lives on it; deliver() is a queued call, and the worker's
// delivered() signal answers.
class PrinterDeliveryThread {
public:
    PrinterDeliveryThread(const QString& previewFolder, const QString& printer);
    // Ends the thread. For an idle worker: one still waiting for a name
    // lookup, or for its turn, would drop its attempt unanswered.
    ~PrinterDeliveryThread();
    PrinterDeliveryThread(const PrinterDeliveryThread&) = delete;
    PrinterDeliveryThread& operator=(const PrinterDeliveryThread&) = delete;

    DeliveryWorker* worker() const { return worker_; }
    // Any thread; one attempt at a time (the next once delivered() came).
    void deliver(qint64 jobId, const QString& port, StoredDocument document, DeliveryOptions options = {});
    // Any thread; not while an attempt is under way.
    void probe(const QString& printer);

private:
    QThread thread_;
    DeliveryWorker* worker_; // deleted on its thread as the thread ends
};

} // namespace tcpsrv
