/*
 * Keeps one shared receipt-printer form whose settings are read the first time a raw job runs.
 * Each raw job then opens the named port, wraps it in an ESC/POS writer and runs the caller's body
 * inside a guarded run. A body only ever sees a port that opened.
 */
#include "printing/ReceiptPrinter.h"

#include "host/UserSettings.h"
#include "logs/ErrorLog.h"
#include "printing/EscPosWriter.h"
#include "printing/JobPort.h"
#include "printing/PrintQuery.h"
#include "printing/RawPort.h"
#include "text/NumericText.h"

#include <exception>

namespace tcpsrv {

ReceiptPrinter& receiptPrinter() {
    // A function-local static is built on the first call, and every caller shares the same form
    // and its loaded settings.
    static ReceiptPrinter form;
    return form;
}

void ReceiptPrinter::ensureLoaded() {
    if (Loaded) return;
    Loaded = true; // once per run, even when a step fails
    load();
}

void ReceiptPrinter::load() {
    try {
        BoxTop = 100;
        ContentWidth = 3680;
        BoxHeight = 8000;
        PrintOrderListAll =
            kpSwitchOn(QStringLiteral("chkPrintOrderListAll")) ? QStringLiteral("Y") : QString();
        PackSumKPType = upperParam(QStringLiteral("PackSumKPTYPE"), QStringLiteral("N"));
        TakeOutNS = upperParam(QStringLiteral("TakeOutNS"), QStringLiteral("N"));
        QString margin = GetUserSetting(QStringLiteral("ZE3"), QStringLiteral("TM"), QStringLiteral("TMXLT"));
        // An empty setting is treated as the default margin of 90.
        if (margin.isEmpty()) margin = QStringLiteral("90");
        const double value = numericValue(margin);
        // A margin outside 0 to 300 falls back to 90. For example, "350" gives 90, while "45.7"
        // gives 45 because the cast drops the fraction.
        LeftMargin = (value < 0 || value > 300) ? 90 : static_cast<int>(value);
    } catch (const std::exception& fault) {
        // The steps after a fault are skipped: their items keep their empty values.
        QuietError(QStringLiteral("Form_Load"),
                   OpError{ErrNo::InvalidCall, QString::fromLocal8Bit(fault.what())});
    }
}

bool ReceiptPrinter::runRawJob(const QString& label, const QString& portName,
                               const std::function<bool(EscPosWriter&)>& body) {
    ensureLoaded();
    RawPort port; // closed on every way out
    // On a failed open the body is never run and nothing is written to the port.
    if (!openJobPort(port, portName, label)) return false;
    EscPosWriter out(port);
    return runGuardedJob(label, [&] { return body(out); });
}

} // namespace tcpsrv
