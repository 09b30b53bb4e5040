#include "printing/spool/PageDelivery.h"

#include "printing/page/PageDocument.h"
#include "printing/page/PagePrinter.h"
#include "printing/page/PainterCanvas.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>

#include <cups/cups.h>

namespace tcpsrv {

namespace {

void setUpPaper(QPrinter& printer, const QString& title) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setFullPage(true); // positions are measured from the paper's corner
    const QSizeF inches(PagePrinter::kPaperWidth / 1440.0, PagePrinter::kPaperHeight / 1440.0);
    printer.setPageSize(
        QPageSize(inches, QPageSize::Inch, QStringLiteral("80 mm roll"), QPageSize::ExactMatch));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    printer.setDocName(title);
    printer.setCreator(QStringLiteral("tcpsrv"));
}

// Hands the PDF to the scheduler; the job id, or 0 with the reason.
int submitToCups(const QString& queue, const QString& pdfPath, const QString& title, QString* why) {
    const QByteArray name = queue.toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest) {
        *why = QStringLiteral("page printer %1 is not installed").arg(queue);
        if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
            *why += QStringLiteral(" (CUPS: %1)").arg(QString::fromUtf8(cupsLastErrorString()));
        return 0;
    }
    cupsFreeDests(1, dest);
    const int job =
        cupsPrintFile2(CUPS_HTTP_DEFAULT, name.constData(), QFile::encodeName(pdfPath).constData(),
                       title.toUtf8().constData(), 0, nullptr);
    if (job == 0)
        *why = QStringLiteral("page printer %1 refused the job: %2")
                   .arg(queue, QString::fromUtf8(cupsLastErrorString()));
    return job;
}

} // namespace

QString pageDocumentTitle(const PageDocument& document) {
    QString title;
    for (const QList<PageOperation>* list : {&document.setup, &document.operations})
        for (const PageOperation& op : *list)
            if (op.name == u"PageDocName" && !op.args.value(0).isEmpty()) title = op.args.value(0);
    return title.isEmpty() ? QStringLiteral("tcpsrv") : title;
}

bool renderPageDocumentPdf(const PageDocument& document, const QString& pdfPath, QString* why) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFileName(pdfPath);
    setUpPaper(printer, pageDocumentTitle(document));
    PainterCanvas canvas(&printer);
    document.play(canvas);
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

QString previewFileName(const QString& previewFolder, qint64 jobId, const QDateTime& at) {
    return QDir(previewFolder)
        .filePath(at.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral("-job%1.pdf").arg(jobId));
}

DeliveryResult deliverPageDocument(const QString& printerName, const PageDocument& document,
                                   const QString& previewFolder, qint64 jobId) {
    QString why;
    if (document.preview) {
        if (!QDir().mkpath(previewFolder))
            return {false, QStringLiteral("cannot make the folder ") + previewFolder};
        const QString file = previewFileName(previewFolder, jobId, QDateTime::currentDateTime());
        if (!renderPageDocumentPdf(document, file, &why)) return {false, why};
        return {true, QString()};
    }
    const QString queue = printerName.isEmpty() ? document.device : printerName;
    if (queue.isEmpty()) return {false, QStringLiteral("the page document names no printer")};
    QTemporaryDir work;
    if (!work.isValid())
        return {false, QStringLiteral("no temporary folder for the page: ") + work.errorString()};
    const QString file = work.filePath(QStringLiteral("page.pdf"));
    if (!renderPageDocumentPdf(document, file, &why)) return {false, why};
    if (submitToCups(queue, file, pageDocumentTitle(document), &why) == 0) return {false, why};
    return {true, QString()};
}

} // namespace tcpsrv
