#pragma once

#include "printing/spool/JobDelivery.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tcpsrv {

class PageDocument;

// Draws a page document into a PDF file at high resolution, on the page
// printer's paper; with lead lines given (see leadLines), those on top of
// each page and the rest moved down. False with the reason.
bool renderPageDocumentPdf(const PageDocument& document, const QString& pdfPath, QString* why,
                           const QStringList& leadLines = {});

// The name a page document's job carries (its PageDocName), "tcpsrv" when it has none.
QString pageDocumentTitle(const PageDocument& document);

// Plays a stored page document off the service thread. A preview is saved
// as a PDF in previewFolder (named after the time and job); otherwise the
// document is drawn into a PDF and handed to the CUPS queue printerName
// (the document's own device when printerName is empty). A queue that is
// not installed, or a scheduler that refuses the job, is a failed attempt.
// With a completion limit in the options, so is a queue that is stopped or
// rejects jobs, and a job the queue has not completed within the limit
// (cancelled there first, so it does not print later as well).
DeliveryResult deliverPageDocument(const QString& printerName, const PageDocument& document,
                                   const QString& previewFolder, qint64 jobId,
                                   const DeliveryOptions& options = {});

// Why a CUPS queue takes no job now (not installed, stopped, rejecting
// jobs); empty when it is idle or printing and accepting jobs.
QString pageQueueNotReady(const QString& queue);

// The PDF a preview of that job is saved as, made at that moment.
QString previewFileName(const QString& previewFolder, qint64 jobId, const QDateTime& at);

} // namespace tcpsrv
