// The raw kitchen ticket of the receipt-printer form: list ticket and
// per-item tickets of one submission for one kitchen port.
#include "printing/ReceiptPrinter.h"

#include "db/SqlLiterals.h"
#include "host/Clock.h"
#include "host/ServiceValues.h"
#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "logs/StatusLine.h"
#include "printing/EscPosWriter.h"
#include "printing/KitchenTicketLayout.h"
#include "printing/NumberingDay.h"
#include "printing/PrintQuery.h"
#include "printing/SlipNumber.h"
#include "text/NumericText.h"

namespace tcpsrv {

bool ReceiptPrinter::TM_LPTKPort(const QString& pvOrderPID, const QString& pvOrderTime,
                                 const QString& pvKPort, const QString& pvLPTport, const QString& pvPrintList,
                                 const QString& pvPrintItem) {
    const QString label = QStringLiteral("frmTM88II_TM_LPTKPort");
    // The body below writes through out, and its boolean is the job's result: false only when the
    // order header cannot be read, true otherwise.
    return runRawJob(label, pvLPTport, [&](EscPosWriter& out) {
        std::optional<DbResult> headerRow =
            readOrderHeader(pvOrderPID, QStringLiteral("   AND OPDate Is Null"), label);
        if (!headerRow) return false;
        KitchenTicketHeader header;
        header.orderPID = pvOrderPID;
        header.orderTime = pvOrderTime;
        header.servID = headerRow->text(QStringLiteral("ServID"));
        header.businessDate = serviceValues().OpDate;
        // The header row is closed before the item query opens another result.
        headerRow->close();

        out.jobStart();

        // KPSortByType "Y" groups the items by type and then name; any other value, including an
        // absent one, keeps list order.
        const QString sort = upperParam(QStringLiteral("KPSortByType"), QString()) == QLatin1String("Y")
                                 ? QStringLiteral("   ORDER BY TypeNo, ItemName ")
                                 : QStringLiteral("   ORDER BY ListNO");
        DbResult rows =
            queryRows(QStringLiteral(" SELECT *") + QStringLiteral(" From ORDERI") +
                      QStringLiteral(" Where OrderPID = ") + QuotStr(pvOrderPID) +
                      QStringLiteral("   AND OPDate Is Null") + QStringLiteral("   AND OrderTime = ") +
                      QuotStr(pvOrderTime) + QStringLiteral("   AND KPort = ") + QuotStr(pvKPort) + sort);
        const QList<OrderItem> items = readOrderItems(rows);
        // An empty submission still returns true, after jobStart has already been written.
        if (items.isEmpty()) return true;
        // Only the first item's mark is read; it stands for the whole submission.
        const QString kpMark = items.first().kpMark;

        // A submission printed before keeps the number marked on its items.
        if (!kpMark.isEmpty()) {
            // The mark text is kept as it is in the slip text, while its numeric value becomes
            // KPortSlipNo; no new number is drawn for a reprint.
            KPortSlipNo = static_cast<qint64>(numericValue(kpMark));
            SlipNoText = pvKPort + QStringLiteral("補印單-") + kpMark;
        } else {
            const QString noBy = numberingPeriod();
            qint64 number = 0;
            QString procedure;
            // If drawing fails, the error is logged with the port and period, and the ticket still
            // goes out, with number 0.
            if (!drawNumber(pvKPort, noBy, &number, &procedure)) {
                WriteLog(QStringLiteral("編號程序錯誤-") + QStringLiteral("KPort:") + pvKPort +
                         QStringLiteral("/NoBy:") + noBy);
                number = 0;
            }
            KPortSlipNo = number;
            SlipNoText = pvKPort + QStringLiteral("出菜單-") + fourDigits(number);
        }
        header.slipNoText = SlipNoText;
        // Keeps hours and minutes, e.g. "12:34:56" gives "12:34".
        OrderTimeHM = pvOrderTime.left(5);

        // The list ticket and the per-item tickets are chosen separately; with both set to "Y",
        // the list prints first and then one ticket per item.
        if (pvPrintList == QLatin1String("Y")) writeKitchenList(out, header, items);
        if (pvPrintItem == QLatin1String("Y")) {
            for (qsizetype i = 0; i < items.size(); ++i) {
                const OrderItem& item = items[i];
                // For example, listNo 3 in a five-item submission gives "項次[3/5]:" plus the name;
                // the first number is the item's listNo, not its position.
                const QString progress = QStringLiteral("項次[") + plainNumberText(item.listNo) +
                                         QLatin1Char('/') + QString::number(items.size()) +
                                         QStringLiteral("]:") + item.itemName;
                // n is the 1-based position in the sorted list, separate from listNo.
                if (TM_LPTKPortItem(out, header, item, static_cast<int>(i + 1))) {
                    StatusText = progress;
                } else {
                    // A failed item is shown and logged, but the loop goes on with the rest and
                    // the job still returns true.
                    StatusText = QStringLiteral("列印錯誤-> ") + progress;
                    DispElaMsg(StatusText);
                    WriteLog(StatusText);
                }
            }
        }
        return true;
    });
}

bool ReceiptPrinter::TM_LPTKPortItem(EscPosWriter& out, const KitchenTicketHeader& header,
                                     const OrderItem& item, int n) {
    try {
        // Each item ticket carries the clock time at the moment it is written, as HH:mm:ss.
        writeKitchenItemTicket(out, header, item, n, currentDateTime().toString(QStringLiteral("HH:mm:ss")));
        return true;
    } catch (const PortWriteFault& fault) {
        QuietError(QStringLiteral("frmTM88II_TM_LPTKPortItem"),
                   OpError{ErrNo::FileAccess, fault.description});
        return false;
    }
}

} // namespace tcpsrv
