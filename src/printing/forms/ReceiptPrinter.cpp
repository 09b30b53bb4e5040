// The receipt-printer form: its load and its raw jobs (kitchen ticket,
// order, pack and take-away slips). The data is gathered and each job
// composed here, on the service thread; the byte layouts live in the
// *Layout files; the spooler delivers the queued jobs.
#include "printing/forms/ReceiptPrinter.h"

#include "base/Clock.h"
#include "base/ProcessSettings.h"
#include "base/UserSettings.h"
#include "db/BusinessDay.h"
#include "db/CodeLookup.h"
#include "db/DbConnection.h"
#include "db/PrintJobTable.h"
#include "db/ScreenCardTable.h"
#include "db/SlipNumber.h"
#include "db/SqlLiterals.h"
#include "logs/ActivityTrace.h"
#include "printing/escpos/EscPosWriter.h"
#include "printing/escpos/JobDocument.h"
#include "printing/escpos/KitchenTicketLayout.h"
#include "printing/escpos/OrderSlipLayout.h"
#include "printing/escpos/PackSlipLayout.h"
#include "printing/escpos/TakeAwaySlipLayout.h"
#include "printing/forms/PrintQuery.h"
#include "printing/forms/ScreenCard.h"
#include "printing/spool/PrintJobQueue.h"
#include "printing/spool/RawPort.h"
#include "printing/spool/ScreenStations.h"
#include "printing/spool/TicketMarks.h"
#include "text/NumericText.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tcpsrv {

// runRawJob calls this before any job body reads PrintOrderListAll, PackSumKPType, TakeOutNS or
// the page geometry.
void ReceiptPrinter::ensureLoaded() {
    if (Loaded) return;
    Loaded = true; // once per run, even when a step fails
    load();
}

void ReceiptPrinter::load() {
    BoxTop = 100;
    ContentWidth = 3680;
    BoxHeight = 8000;
    // The switch is kept as "Y" or an empty string, and the order slip compares it with "Y".
    PrintOrderListAll = kpSwitchOn(QStringLiteral("chkPrintOrderListAll")) ? QStringLiteral("Y") : QString();
    // Both parameters default to "N" and are upper-cased, so the later comparisons with "Y" accept
    // either case.
    PackSumKPType = upperParam(db_, QStringLiteral("PackSumKPTYPE"), QStringLiteral("N"));
    TakeOutNS = upperParam(db_, QStringLiteral("TakeOutNS"), QStringLiteral("N"));
    QString margin = GetUserSetting(QStringLiteral("ZE3"), QStringLiteral("TM"), QStringLiteral("TMXLT"));
    if (margin.isEmpty()) margin = QStringLiteral("90");
    const double value = numericValue(margin);
    // A missing setting means 90. A value below 0 or above 300 also falls back to 90, and
    // fractions are truncated: "120" gives 120, "400" gives 90 and "12.7" gives 12.
    LeftMargin = (value < 0 || value > 300) ? 90 : static_cast<int>(value);
    page_.setPageOrientation(0);
    page_.setPageTableBorder(10);
    page_.setPageMargins(LeftMargin, 0, 0, 0);
    page_.setPageFontName(QStringLiteral("細明體"));
    page_.setPagePreview(false);
}

// Records the error under the label and returns false, so a job body can end with return
// fail(...), and runRawJob then finishes the call as not done.
bool ReceiptPrinter::fail(const OpError& error, const QString& label) {
    made_.errors.append(error.by(label));
    return false;
}

// Copies the current ticket number into the outcome, then hands the outcome over and resets made_,
// so the next call starts with no errors.
PrintOutcome ReceiptPrinter::finish(bool done) {
    made_.done = done;
    made_.ticketNumber = KPortSlipNo;
    return std::exchange(made_, PrintOutcome());
}

// A numbering failure is noted and gives 0, and the order slip still prints.
qint64 ReceiptPrinter::orderSlipNumber() {
    const Expected<qint64> number = drawOrderSlipNumber(db_, day_);
    if (number) return *number;
    note(number.error());
    return 0;
}

// The shared frame of every raw job. It checks the port, then hands the body a writer over a fresh
// document and a fresh job record. The body returns false to abort, with its failure already
// recorded through fail, or sets nothingToPrint_ to finish as done without queueing. Otherwise the
// document is stored as text and queued, and the optional queued callback runs on the stored job.
PrintOutcome ReceiptPrinter::runRawJob(const QString& label, const QString& portName, const QString& kind,
                                       const std::function<bool(EscPosWriter&, PrintJob&)>& body,
                                       const std::function<bool(const PrintJob&)>& queued) {
    made_ = PrintOutcome();
    ensureLoaded();
    // A raw printer takes jobs whatever its state: the job waits in the queue
    // while the printer is off. Only a name that leads nowhere is refused.
    if (rawPortTarget(portName).isEmpty()) {
        note(printerMessage(label, QStringLiteral("連接埠無法使用:") + portName));
        return finish(false);
    }
    JobDocument document;
    EscPosWriter out(document);
    PrintJob job;
    // The printer name is stored upper-cased, so jobs for "lpt1" and "LPT1" name the same printer.
    job.printer = portName.toUpper();
    job.kind = kind;
    // The flag is cleared before the body runs and taken back with exchange afterwards, so a flag
    // left over from an earlier job can never skip this one.
    nothingToPrint_ = false;
    if (!body(out, job)) return finish(false);
    // A ticket without items would only reset the printer, yet as a job it
    // would wait behind a dead printer and raise its alarm for nothing.
    if (std::exchange(nothingToPrint_, false)) return finish(true);
    job.document = document.toStoredText();
    const QueuedJob stored = queueMarkedJob(queue_, job);
    // When queuing fails, rowLost tells whether the job row itself was lost, and the error is
    // recorded under the label.
    if (!stored) {
        made_.jobLost = stored.rowLost;
        return finish(fail(*stored.failure, label));
    }
    // The job is already queued when the callback runs. If the callback fails, jobLost is set,
    // which tells the caller its transaction must not be committed.
    if (queued && !queued(job)) {
        made_.jobLost = true;
        return finish(false);
    }
    // Only kitchen-ticket kinds report the mark written on their items.
    if (marksKitchenTicket(job.kind)) made_.itemsMarked = job.ticketMark;
    lastJobId_ = job.id;
    WriteFGLog(QStringLiteral("PRINT"), QStringLiteral("job %1 queued for ").arg(job.id) + job.printer +
                                            QStringLiteral(" (") + label + u')');
    return finish(true);
}

// Prints the kitchen ticket of one submission for one kitchen port. pvPrintList "Y" adds the whole
// list and pvPrintItem "Y" adds one ticket per item; both may go into the same job.
PrintOutcome ReceiptPrinter::TM_LPTKPort(const QString& pvOrderPID, const QString& pvOrderTime,
                                         const QString& pvKPort, const QString& pvLPTport,
                                         const QString& pvPrintList, const QString& pvPrintItem,
                                         const RequestRows& requestItems) {
    const QString label = QStringLiteral("frmTM88II_TM_LPTKPort");
    // A port that leads to a kitchen screen gets the same job, and beside it
    // the card the screen shows.
    const QString station = screenStationOfTarget(rawPortTarget(pvLPTport));
    std::optional<ScreenCardInput> card;
    const auto storeCard = [&](const PrintJob& job) { return storeScreenCard(label, station, card, job); };
    return runRawJob(
        label, pvLPTport, PrintJobKind::KitchenTicket,
        [&](EscPosWriter& out, PrintJob& job) {
            job.orderPID = pvOrderPID;
            job.orderTime = pvOrderTime;
            job.kport = pvKPort;
            // The options record both switches, for example "Y|N" for the list without the item
            // tickets.
            job.options = kitchenTicketOptions(pvPrintList + QLatin1Char('|') + pvPrintItem, requestItems);
            Expected<DbResult> headerRow =
                readOrderHeader(db_, pvOrderPID, QStringLiteral("   AND OPDate Is Null"), label);
            if (!headerRow) return fail(headerRow.error(), label);
            KitchenTicketHeader header;
            header.orderPID = pvOrderPID;
            header.orderTime = pvOrderTime;
            header.servID = headerRow->text(QStringLiteral("ServID"));
            header.businessDate = day_.OpDate;
            const double areaNo = numberField(*headerRow, QStringLiteral("AreaNo"));
            headerRow->close();

            // The job start is written before the items are read. If no item matches,
            // nothingToPrint_ makes runRawJob drop the document.
            out.jobStart();

            // When KPSortByType is "Y", items sort by type number and then by name; otherwise they
            // keep their list order.
            const QString sort =
                upperParam(db_, QStringLiteral("KPSortByType"), QString()) == QLatin1String("Y")
                    ? QStringLiteral("   ORDER BY TypeNo, ItemName ")
                    : QStringLiteral("   ORDER BY ListNO");
            // The arguments follow the order of the "?" marks, and the request condition appends
            // its own arguments after them.
            SqlArgs args{sqlText(pvOrderPID), sqlText(pvOrderTime), sqlText(pvKPort)};
            QString sql = QStringLiteral(" SELECT * From ORDERI Where OrderPID = ?   AND OPDate Is Null"
                                         "   AND OrderTime = ?   AND KPort = ?");
            sql += requestRowsBoundCondition(requestItems, &args) + sort;
            Expected<DbResult> rows = queryBound(db_, sql, args);
            if (!rows) return fail(rows.error(), label);
            const Expected<QList<OrderItem>> read = readOrderItems(*rows);
            if (!read) return fail(read.error(), label);
            const QList<OrderItem>& items = *read;
            if (items.isEmpty()) {
                nothingToPrint_ = true;
                return true;
            }
            // The mark of the first item decides for the whole ticket whether this is a reprint.
            const QString kpMark = items.first().kpMark;

            // A submission printed before keeps the number marked on its items.
            if (!kpMark.isEmpty()) {
                // For example, on port "K1" with mark "0012", the ticket number becomes 12 and the
                // slip reads "K1補印單-0012".
                KPortSlipNo = static_cast<qint64>(numericValue(kpMark));
                SlipNoText = pvKPort + QStringLiteral("補印單-") + kpMark;
            } else {
                // A new number is drawn per port and numbering period. On failure the error is
                // noted and logged, the number is 0, and no mark is set, so the items stay
                // unmarked.
                const QString noBy = day_.numberingPeriod();
                const Expected<qint64> drawn = drawNumber(db_, pvKPort, noBy);
                if (!drawn) {
                    note(drawn.error());
                    WriteLog(QStringLiteral("編號程序錯誤-") + QStringLiteral("KPort:") + pvKPort +
                             QStringLiteral("/NoBy:") + noBy);
                }
                const qint64 number = drawn.value_or(0);
                KPortSlipNo = number;
                SlipNoText = pvKPort + QStringLiteral("出菜單-") + fourDigits(number);
                // The items carry the number from the moment the ticket is queued.
                if (number > 0) job.ticketMark = fourDigits(number);
            }
            header.slipNoText = SlipNoText;
            OrderTimeHM = pvOrderTime.left(5);
            // A card is built only for a screen port. A failure to look up the area aborts the
            // job.
            if (!station.isEmpty()) {
                const Expected<bool> red = isRedArea(areaNo);
                if (!red) return fail(red.error(), label);
                card = ScreenCardInput{header,
                                       pvKPort,
                                       kpMark.isEmpty() ? QStringLiteral("出菜單") : QStringLiteral("補印單"),
                                       kpMark.isEmpty() ? fourDigits(KPortSlipNo) : kpMark,
                                       *red,
                                       items};
            }

            if (pvPrintList == QLatin1String("Y")) writeKitchenList(out, header, items);
            if (pvPrintItem == QLatin1String("Y")) {
                for (qsizetype i = 0; i < items.size(); ++i) {
                    const OrderItem& item = items[i];
                    const QString progress = QStringLiteral("項次[") + plainNumberText(item.listNo) +
                                             QLatin1Char('/') + QString::number(items.size()) +
                                             QStringLiteral("]:") + item.itemName;
                    // Item tickets are numbered from 1 in the order read, and StatusText shows the
                    // progress after each item.
                    TM_LPTKPortItem(out, header, item, static_cast<int>(i + 1));
                    StatusText = progress;
                }
            }
            return true;
        },
        station.isEmpty() ? std::function<bool(const PrintJob&)>() : storeCard);
}

// An area is red when its remark, trimmed, is exactly "RED". An area without a row is not red.
Expected<bool> ReceiptPrinter::isRedArea(double areaNo) {
    Expected<DbResult> area = queryBound(db_, QStringLiteral("Select * From TBLAREA WHERE AreaNo = ?"),
                                         {sqlNumber(plainNumberText(areaNo))});
    if (!area) return area.error();
    const bool red = area->next() && area->text(QStringLiteral("Remark")).trimmed() == QLatin1String("RED");
    area->close();
    return red;
}

bool ReceiptPrinter::storeScreenCard(const QString& label, const QString& station,
                                     const std::optional<ScreenCardInput>& card, const PrintJob& job) {
    OpError error;
    if (!card) return true; // a ticket without items is no job
    if (!insertScreenCard(db_, job.id, station, screenCardText(*card), &error)) return fail(error, label);
    // Other cards are touched only when some item on this ticket has a negative quantity.
    const bool returns =
        std::any_of(card->items.cbegin(), card->items.cend(), [](const OrderItem& i) { return i.qty < 0; });
    if (!returns) return true;
    // A return strikes its dish through on the cards of the order still open.
    QList<ScreenCardRow> open;
    // A job without a server ID is treated as belonging to the local print server.
    const QString server = job.serverId.isEmpty() ? localPrintServerId() : job.serverId;
    if (!openCardsOfOrder(db_, server, job.printer, job.orderPID, &open, &error)) return fail(error, label);
    // The card just stored for this job is removed from the list, so the return does not strike
    // its own lines.
    open.removeIf([&](const ScreenCardRow& row) { return row.jobId == job.id; });
    QList<QPair<QString, QString>> cards;
    for (const ScreenCardRow& row : open)
        cards.append({row.card, row.struck});
    // struck holds one text per open card, in the same order. Only the cards whose text changed
    // are written back.
    const QStringList struck = strikeReturnedLines(cards, card->items);
    for (qsizetype i = 0; i < open.size(); ++i)
        if (struck[i] != open[i].struck && !setStruckLines(db_, open[i].jobId, struck[i], &error))
            return fail(error, label);
    return true;
}

void ReceiptPrinter::TM_LPTKPortItem(EscPosWriter& out, const KitchenTicketHeader& header,
                                     const OrderItem& item, int n) {
    // Each item ticket carries the time at which it was composed, as HH:mm:ss.
    writeKitchenItemTicket(out, header, item, n, currentDateTime().toString(QStringLiteral("HH:mm:ss")));
}

namespace {

// Numbers are kept as plain text for printing. The remark is kept raw, and TM_LPTorder decides
// whether it stays.
OrderSlipHeader slipHeaderOf(const DbResult& row) {
    OrderSlipHeader header;
    header.tblName = row.text(QStringLiteral("TblName"));
    header.tblSeq = plainNumberText(numberField(row, QStringLiteral("TblSeq")));
    header.custTotal = plainNumberText(numberField(row, QStringLiteral("CustTotal")));
    header.tblNo = numberField(row, QStringLiteral("TblNo"));
    header.areaNo = numberField(row, QStringLiteral("AreaNo"));
    header.remarkLine = row.text(QStringLiteral("Remark"));
    header.orderDate = dateFieldText(row, QStringLiteral("OrderDate"));
    return header;
}

} // namespace

// Prints the order slip, either for one submission or for the whole order, on an open order or,
// with a date, on a closed one of that day.
PrintOutcome ReceiptPrinter::TM_LPTorder(const QString& pvOrderPID, const QString& pvOrderTime,
                                         const QString& pvLPTport, const QString& pvCopy,
                                         const QString& pvOrderDate, const RequestRows& requestItems) {
    const QString label = QStringLiteral("frmTM88II_TM_LPTorder");
    return runRawJob(label, pvLPTport, PrintJobKind::OrderSlip, [&](EscPosWriter& out, PrintJob& job) {
        job.orderPID = pvOrderPID;
        job.orderTime = pvOrderTime;
        job.options = pvCopy + QLatin1Char('|') + pvOrderDate;
        // A given date reprints a closed order of that day; otherwise the open order.
        const bool byDate = !pvOrderDate.isEmpty();
        const QString selection =
            byDate ? QStringLiteral("   AND OrderDate = ") + QuotDate(pvOrderDate, db_.dialect().DateQuote)
                   : QStringLiteral("   AND OPDate Is Null");
        Expected<DbResult> headerRow = readOrderHeader(db_, pvOrderPID, selection, label);
        if (!headerRow) return fail(headerRow.error(), label);
        OrderSlipHeader header = slipHeaderOf(*headerRow);
        headerRow->close();
        // The remark is kept only for joined tables, with the joined names appended: "桌數:2" with
        // T02 becomes "桌數:2 /T02". Any other remark is cleared, so the slip prints no remark line.
        if (header.remarkLine.startsWith(QStringLiteral("桌數:"))) {
            const Expected<QString> joined =
                joinedTablesText(db_, header.tblName,
                                 byDate ? QStringLiteral(" WHERE OrderDate = ") +
                                              QuotDate(pvOrderDate, db_.dialect().DateQuote)
                                        : QStringLiteral(" WHERE OPDate is NULL "));
            if (!joined) return fail(joined.error(), label);
            header.remarkLine += *joined;
        } else {
            header.remarkLine.clear();
        }

        OrderSlipOptions options;
        options.orderTime = pvOrderTime;
        options.listAll = PrintOrderListAll == QLatin1String("Y");
        options.requestItems = requestItems;
        // The whole order is listed for a reprint without a time or when "list all" is on. Its
        // rows are sorted by FileDate and ListNo, and the requested rows are then moved to the
        // end.
        const bool wholeOrder = pvOrderTime.isEmpty() || options.listAll;
        SqlArgs args{sqlText(pvOrderPID)};
        QString sql = QStringLiteral(" SELECT * From ORDERI Where OrderPID = ?") + selection +
                      QStringLiteral("   AND Right(itemname, 2) <> '..' ");
        if (wholeOrder) {
            sql += QStringLiteral("   ORDER BY FileDate, ListNo ");
        } else {
            sql += QStringLiteral("   AND OrderTime = ?");
            args.append(sqlText(pvOrderTime));
            sql += requestRowsBoundCondition(requestItems, &args) + QStringLiteral("   ORDER BY ListNO");
        }
        Expected<DbResult> rows = queryBound(db_, sql, args);
        if (!rows) return fail(rows.error(), label);
        Expected<QList<OrderItem>> read = readOrderItems(*rows);
        if (!read) return fail(read.error(), label);
        QList<OrderItem>& items = *read;
        // No items means the body returns false, so the call finishes as not done, with no error
        // noted.
        if (items.isEmpty()) return false;
        if (wholeOrder) placeRequestRowsLast(items, requestItems);
        options.orderUserID = items.first().orderUserID;

        out.jobStart();

        // The number is not printed here; it stays in SlipNoText for the copy
        // that may follow, and it is used up in the day's numbering.
        if (pvCopy != QLatin1String("Y")) {
            // A copy (pvCopy "Y") keeps the SlipNoText of the previous call. A reprint without a
            // time or with a date gets "補印明細" and draws no number.
            if (pvOrderTime.isEmpty() || byDate)
                SlipNoText = QStringLiteral("補印明細");
            else
                SlipNoText = fourDigits(orderSlipNumber());
        }
        OrderTimeHM = pvOrderTime.left(5);

        options.noSeqNo = kpSwitchOn(QStringLiteral("chkNoSeqNo"));
        options.printTotal = kpSwitchOn(QStringLiteral("chkPrintOrderTotal"));
        options.noAmounts = day_.PrintOrderNoAmt == QLatin1String("Y");
        options.takeOutNS = TakeOutNS == QLatin1String("Y");
        writeOrderSlip(out, header, items, options);
        return true;
    });
}

namespace {

// Portions per kitchen printer type, named from the code table ("部門" + the
// code when it has no description), in the order the database groups them.
Expected<QList<PackKitchenSum>> readKitchenSums(DbConnection& db, const QString& itemFilter) {
    // Quantities are summed per kitchen type under the same filter as the slip items. The type
    // code is read by column index 0.
    Expected<DbResult> rows = queryRows(db, QStringLiteral(" SELECT RefKPTYPE, sum(Qty) as SumQty ") +
                                                QStringLiteral(" From ORDERI") + itemFilter +
                                                QStringLiteral("  Group By RefKPTYPE "));
    if (!rows) return rows.error();
    QList<std::pair<QString, double>> groups;
    while (rows->next())
        groups.append({rows->text(0), numberField(*rows, QStringLiteral("SumQty"))});
    if (!rows->ok()) return rows->error();
    rows->close();
    QList<PackKitchenSum> sums;
    for (const auto& [code, qty] : groups) {
        QString description;
        // A code without a description is named "部門" plus the code, for example "部門K1".
        if (!getCodeDscp(db, QStringLiteral("KPTYPE"), code, description))
            description = QStringLiteral("部門") + code;
        sums.append(PackKitchenSum{description, qty});
    }
    return sums;
}

} // namespace

PrintOutcome ReceiptPrinter::TM_LPTpack(const QString& pvTblName, const QString& pvTblSeq,
                                        const QString& pvOrderTime, const QString& pvLPTport) {
    const QString label = QStringLiteral("frmTM88II_TM_LPTpack");
    return runRawJob(label, pvLPTport, PrintJobKind::PackSlip, [&](EscPosWriter& out, PrintJob& job) {
        // The order ID is the table name and sequence joined by "-": "T05" and "2" give "T05-2".
        const QString pid = pvTblName + QLatin1Char('-') + pvTblSeq;
        job.orderPID = pid;
        job.orderTime = pvOrderTime;
        Expected<DbResult> headerRow =
            readOrderHeader(db_, pid, QStringLiteral("   AND OPDate Is Null"), label);
        if (!headerRow) return fail(headerRow.error(), label);
        const double areaNo = numberField(*headerRow, QStringLiteral("AreaNo"));
        const double tblNo = numberField(*headerRow, QStringLiteral("TblNo"));
        headerRow->close();

        // A dine-in order packs only its take-away, take-out and delivery items.
        const QString itemFilter = QStringLiteral(" Where OrderPID = ") + QuotStr(pid) +
                                   QStringLiteral("   AND OPDate Is Null") +
                                   QStringLiteral("   AND OrderTime = ") + QuotStr(pvOrderTime) +
                                   (isTakeAwayOrder(tblNo, areaNo)
                                        ? QString()
                                        : QStringLiteral("   AND ServType in ( '外帶', '外賣', '外送') "));
        Expected<DbResult> rows =
            queryRows(db_, QStringLiteral(" SELECT *") + QStringLiteral(" From ORDERI") + itemFilter +
                               QStringLiteral("   ORDER BY ListNO"));
        if (!rows) return fail(rows.error(), label);
        Expected<QList<OrderItem>> read = readOrderItems(*rows);
        if (!read) return fail(read.error(), label);
        PackSlipContent slip;
        slip.items = std::move(*read);
        // With no items to pack, the call finishes as not done and nothing is queued.
        if (slip.items.isEmpty()) return false;

        slip.tblName = pvTblName;
        slip.tblSeq = pvTblSeq;
        slip.orderTime = pvOrderTime;
        // When PackSumKPTYPE is "Y", per-kitchen-type sums replace the count line.
        if (PackSumKPType == QLatin1String("Y")) {
            Expected<QList<PackKitchenSum>> sums = readKitchenSums(db_, itemFilter);
            if (!sums) return fail(sums.error(), label);
            slip.kitchenSums = std::move(*sums);
        }
        slip.printTotal = kpSwitchOn(QStringLiteral("chkPrintOrderTotal"));
        // The address is printed only when PrintPackAddr is "Y" and the area is above 91. A
        // customer who is not found gets the blank form.
        if (upperParam(db_, QStringLiteral("PrintPackAddr"), QStringLiteral("N")) == QLatin1String("Y") &&
            areaNo > 91) {
            const Expected<std::optional<PackAddress>> customer = findDeliveryCustomer(db_, pvTblName);
            if (!customer) return fail(customer.error(), label);
            slip.address = customer->value_or(blankPackAddress());
        }

        writePackSlip(out, slip);
        return true;
    });
}

// Reads nothing from the database. The job carries the name-sequence order ID and is queued
// whenever the port resolves.
PrintOutcome ReceiptPrinter::TM_LPTtogo(const QString& pvTblName, const QString& pvTblSeq,
                                        const QString& pvOrderTime, const QString& pvLPTport) {
    const QString label = QStringLiteral("frmTM88II_TM_LPTtogo");
    return runRawJob(label, pvLPTport, PrintJobKind::TakeAwaySlip, [&](EscPosWriter& out, PrintJob& job) {
        job.orderPID = pvTblName + QLatin1Char('-') + pvTblSeq;
        job.orderTime = pvOrderTime;
        writeTakeAwaySlip(out, pvTblName, pvTblSeq, pvOrderTime, day_.OpDate);
        return true;
    });
}

} // namespace tcpsrv
