/*
 * Renders a stored page document into a PDF through QPrinter, then either keeps that PDF as a
 * preview or hands it to a CUPS queue. deliverPageDocument drives the whole path. A preview is
 * drawn into a time-stamped file in the preview folder and never reaches CUPS. A print first picks
 * the queue and, when a completion limit is set, checks that the queue is ready. It then renders
 * into a temporary folder, submits the file with cupsPrintFile2, and with a limit polls the job
 * until it completes, is dropped, or runs out of time and is cancelled.
 */
#include "printing/spool/PageDelivery.h"

#include "printing/page/PageDocument.h"
#include "printing/page/PagePrinter.h"
#include "printing/page/PainterCanvas.h"
#include "printing/spool/BackupLine.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>

#include <QThread>

#include <algorithm>

#include <cups/cups.h>

namespace tcpsrv {

namespace {

void setUpPaper(QPrinter& printer, const QString& title, const PaperTwips& paper) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setFullPage(true); // positions are measured from the paper's corner
    const QSizeF inches(paper.width / 1440.0, paper.height / 1440.0);
    printer.setPageSize(
        paper == rollPaper()
            ? QPageSize(inches, QPageSize::Inch, QStringLiteral("80 mm roll"), QPageSize::ExactMatch)
            : QPageSize(inches, QPageSize::Inch, QString(), QPageSize::FuzzyMatch));
    printer.setPageOrientation(QPageLayout::Portrait);
    // Zero margins together with full-page mode keep the document's coordinates measured from the
    // paper's corner, with nothing taken off for a printable area.
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    printer.setDocName(title);
    printer.setCreator(QStringLiteral("tcpsrv"));
}

// Hands the PDF to the scheduler; the job id, or 0 with the reason.
int submitToCups(const QString& queue, const QString& pdfPath, const QString& title, QString* why) {
    // The UTF-8 name is kept in a local QByteArray because its constData() pointer is passed to
    // both CUPS calls below.
    const QByteArray name = queue.toUtf8();
    // The destination is looked up only to learn whether the queue exists. It is freed at once,
    // and the job is then submitted by queue name.
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest) {
        *why = QStringLiteral("page printer %1 is not installed").arg(queue);
        // Not-found simply means the queue is absent. Any other status past the successful range
        // adds the scheduler's own error text to the reason.
        if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
            *why += QStringLiteral(" (CUPS: %1)").arg(QString::fromUtf8(cupsLastErrorString()));
        return 0;
    }
    cupsFreeDests(1, dest);
    const int job =
        cupsPrintFile2(CUPS_HTTP_DEFAULT, name.constData(), QFile::encodeName(pdfPath).constData(),
                       title.toUtf8().constData(), 0, nullptr);
    // cupsPrintFile2 returns 0 when it fails, and callers take 0 as the failure, with why already
    // set.
    if (job == 0)
        *why = QStringLiteral("page printer %1 refused the job: %2")
                   .arg(queue, QString::fromUtf8(cupsLastErrorString()));
    return job;
}

// Where a job handed to the queue is: 1 completed, -1 cancelled or aborted
// there (or gone), 0 still to print.
int cupsJobOutcome(const QString& queue, int jobId) {
    cups_job_t* jobs = nullptr;
    const int count =
        cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    // The result starts at -1, so a job id the list does not contain counts as gone. Each listed
    // entry with that id sets the outcome, and the last one wins.
    int outcome = -1;
    for (int i = 0; i < count; ++i) {
        if (jobs[i].id != jobId) continue;
        if (jobs[i].state == IPP_JSTATE_COMPLETED)
            outcome = 1;
        else if (jobs[i].state == IPP_JSTATE_CANCELED || jobs[i].state == IPP_JSTATE_ABORTED)
            outcome = -1;
        else
            outcome = 0;
    }
    // The list is freed with the count cupsGetJobs2 returned, which also holds when nothing was
    // listed.
    cupsFreeJobs(count, jobs);
    return outcome;
}

// Waits for the queue to complete the job, up to the limit; a job it has not
// completed by then is cancelled there. Empty when it printed; why not.
QString waitForCompletion(const QString& queue, int jobId, int limitMs) {
    const QDeadlineTimer deadline(limitMs);
    for (;;) {
        // The queue's state is read before the deadline is checked, so a job that completes right
        // at the limit still counts as printed.
        const int outcome = cupsJobOutcome(queue, jobId);
        if (outcome > 0) return {};
        if (outcome < 0)
            return QStringLiteral("page printer %1 did not print job %2 (cancelled or aborted there)")
                .arg(queue)
                .arg(jobId);
        if (deadline.hasExpired()) break;
        // Each sleep lasts at most 200 ms and never past the deadline. With 150 ms left it sleeps
        // 150, so the last look lands at the limit.
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(200, deadline.remainingTime())));
    }
    // The job is cancelled on the queue once the limit is reached, so that a late printer does not
    // print it after the spooler has given up on it.
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(), jobId, 0);
    return QStringLiteral("page printer %1 did not complete job %2 within %3 s (cancelled there)")
        .arg(queue)
        .arg(jobId)
        .arg(limitMs / 1000.0);
}

} // namespace

QString pageQueueNotReady(const QString& queue) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(), nullptr);
    if (!dest) return QStringLiteral("page printer %1 is not installed").arg(queue);
    // The option values are converted to QStrings before cupsFreeDests releases the destination
    // they live in. An option that is missing gives an empty string, which the checks below treat
    // as ready.
    const QString state = QString::fromUtf8(cupsGetOption("printer-state", dest->num_options, dest->options));
    const QString accepting =
        QString::fromUtf8(cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options));
    cupsFreeDests(1, dest);
    // The code treats a printer-state of "5" as stopped. The accepting flag is compared without
    // regard to case.
    if (state == u"5") return QStringLiteral("page printer %1 is stopped").arg(queue);
    if (accepting.compare(u"false", Qt::CaseInsensitive) == 0)
        return QStringLiteral("page printer %1 rejects jobs").arg(queue);
    return {};
}

QString pageDocumentTitle(const PageDocument& document) {
    QString title;
    // Setup operations are read before the drawing operations, and a later PageDocName with a
    // non-empty argument replaces an earlier one. With "A" in setup and "B" among the operations,
    // the title is "B".
    for (const QList<PageOperation>* list : {&document.setup, &document.operations})
        for (const PageOperation& op : *list)
            if (op.name == u"PageDocName" && !op.args.value(0).isEmpty()) title = op.args.value(0);
    return title.isEmpty() ? QStringLiteral("tcpsrv") : title;
}

bool renderPageDocumentPdf(const PageDocument& document, const QString& pdfPath, QString* why,
                           const QStringList& leadLines) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFileName(pdfPath);
    setUpPaper(printer, pageDocumentTitle(document), document.paper());
    PainterCanvas canvas(&printer);
    if (leadLines.isEmpty()) {
        document.play(canvas);
    } else {
        // The lead lines are drawn by a canvas that wraps the real one and is given the paper
        // width; the document plays into the wrapper.
        LeadLinesCanvas shifted(canvas, leadLines, document.paper().width);
        document.play(shifted);
    }
    // The canvas is checked first because its text names the drawing fault. The printer state and
    // the existence of the file then catch output that never reached the disk.
    if (!canvas.ok()) {
        *why = canvas.errorText() + QStringLiteral(": ") + pdfPath;
        return false;
    }
    if (printer.printerState() == QPrinter::Error || !QFileInfo(pdfPath).isFile()) {
        *why = QStringLiteral("the PDF cannot be written: ") + pdfPath;
        return false;
    }
    return true;
}

// Names the file as yyyyMMdd-HHmmss followed by -job and the job number, so job 42 gives a name
// ending in -job42.pdf.
QString previewFileName(const QString& previewFolder, qint64 jobId, const QDateTime& at) {
    return QDir(previewFolder)
        .filePath(at.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral("-job%1.pdf").arg(jobId));
}

DeliveryResult deliverPageDocument(const QString& printerName, const PageDocument& document,
                                   const QString& previewFolder, qint64 jobId,
                                   const DeliveryOptions& options) {
    QString why;
    // The lead lines are worked out once and used by both the preview path and the print path.
    const QStringList lines = leadLines(options.resent, options.backupOf);
    if (document.preview) {
        if (!QDir().mkpath(previewFolder))
            return {false, QStringLiteral("cannot make the folder ") + previewFolder};
        const QString file = previewFileName(previewFolder, jobId, QDateTime::currentDateTime());
        if (!renderPageDocumentPdf(document, file, &why, lines)) return {false, why};
        // The third field is true here as on the print paths; the spooler reads it as a sign that
        // the job may already be on paper.
        return {true, QString(), true};
    }
    // An explicit printerName takes precedence over the device the document names.
    const QString queue = printerName.isEmpty() ? document.device : printerName;
    if (queue.isEmpty()) return {false, QStringLiteral("the page document names no printer")};
    // The queue's state is looked at only when a completion limit is set. Without one, the result
    // of the submission alone decides.
    if (options.completionLimitMs > 0)
        if (const QString notReady = pageQueueNotReady(queue); !notReady.isEmpty()) return {false, notReady};
    // QTemporaryDir removes the folder and the PDF inside it when work goes out of scope, which
    // happens after cupsPrintFile2 has returned.
    QTemporaryDir work;
    if (!work.isValid())
        return {false, QStringLiteral("no temporary folder for the page: ") + work.errorString()};
    const QString file = work.filePath(QStringLiteral("page.pdf"));
    if (!renderPageDocumentPdf(document, file, &why, lines)) return {false, why};
    const int cupsJob = submitToCups(queue, file, pageDocumentTitle(document), &why);
    if (cupsJob == 0) return {false, why};
    // From here the queue has the job: cancelled there in time or not, its
    // printer may have started on it.
    if (options.completionLimitMs > 0)
        if (const QString notDone = waitForCompletion(queue, cupsJob, options.completionLimitMs);
            !notDone.isEmpty())
            return {false, notDone, true};
    // Without a completion limit, success means only that the scheduler accepted the job, not that
    // paper came out.
    return {true, QString(), true};
}

} // namespace tcpsrv
