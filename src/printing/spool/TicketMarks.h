#pragma once

#include "base/ErrorRecord.h"
#include "base/Expected.h"
#include "db/RequestItems.h"

#include <QString>

#include <optional>

namespace tcpsrv {

class DbConnection;
class PrintJobQueue;
struct PrintJob;

// What a print job is; the kind decides its error label and what a failure does.
namespace PrintJobKind {
inline const QString KitchenTicket = QStringLiteral("KPort");
inline const QString OrderSlip = QStringLiteral("Order");
inline const QString PackSlip = QStringLiteral("Pack");
inline const QString TakeAwaySlip = QStringLiteral("TOGO");
inline const QString TestTicket = QStringLiteral("Test");
// Page-printed kitchen paperwork.
inline const QString PageKitchenTicket = QStringLiteral("PKPort");
inline const QString ItemSlipLong = QStringLiteral("KSlipLong");
inline const QString ItemSlipRed = QStringLiteral("KSlipRed");
inline const QString ItemSlipShort = QStringLiteral("KSlipShort");
inline const QString KitchenList = QStringLiteral("KList");
} // namespace PrintJobKind

// Kinds whose ticketMark is the KPMark of the submission's items.
bool marksKitchenTicket(const QString& kind);
// Kinds whose ticketMark is the KSMark of one dish and the add-ons printed
// with it; their options hold the dish's ListNo range ("3-5").
bool marksItemSlip(const QString& kind);
// The options of an item slip job: its rows' ListNo range and, for a slip
// of one order request, the request's rows ("3-5|120-123").
QString itemSlipRange(double firstListNo, double lastListNo, const RequestRows& requestItems = std::nullopt);

// The options of a kitchen ticket job: its flags ("Y|N") and, for the
// ticket of one order request, the request's rows ("Y|N|120-123"), which it
// marks as it is queued and marks again when it is queued again.
QString kitchenTicketOptions(const QString& flags, const RequestRows& requestItems);
// The order request's rows a kitchen ticket or item slip job keeps; absent
// when it keeps none (a return, a reprint: every item of the submission).
RequestRows ticketRequestRows(const PrintJob& job);

// Marks the submission's items at a kitchen port with the ticket number,
// the moment the ticket is queued: the items of one request when given
// (another request in the same second gets a ticket of its own), else
// every item of the submission (a return).
Expected<void> markTicketItems(DbConnection& db, const QString& orderPID, const QString& orderTime,
                               const QString& kport, const QString& mark,
                               const RequestRows& requestItems = std::nullopt);

// What queueing a job came to: stored (its items marked), or the failure,
// and whether the failure was the job row itself (the job is lost: the
// caller's transaction must not be committed without it).
struct QueuedJob {
    std::optional<OpError> failure;
    bool rowLost = false;

    explicit operator bool() const { return !failure; }
};

// Stores the job in the queue and, for a kitchen ticket with a number, marks
// the submission's items with it (those of the job's request, when it
// keeps one), as one step: inside the transaction the
// caller holds open, or in one of its own, announced after its commit. A
// ticket that cannot be queued leaves no items marked.
QueuedJob queueMarkedJob(PrintJobQueue& queue, PrintJob& job);

// A kitchen ticket (or item slip) that finally failed or was cancelled: its
// items lose the mark, but only those still carrying this job's number (a later
// submission in the same second may have marked them with a ticket that
// did print). Nothing to do for other jobs.
Expected<void> clearFailedTicketMarks(DbConnection& db, const PrintJob& job);

// A kitchen ticket queued again (retried or redirected by the operator)
// marks again the items its failure left unmarked (of its request, when it
// keeps one).
Expected<void> restoreTicketMarks(DbConnection& db, const PrintJob& job);

// The error label of the entry point that made the job.
QString printJobLabel(const QString& kind);

// The activity line for a job that will not print: for a kitchen ticket the
// kitchen's own words ("K廚房送廚失敗(PK), 點單號:" + order).
QString printJobFailureText(const PrintJob& job);

} // namespace tcpsrv
