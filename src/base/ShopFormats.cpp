/*
 * Connects the shop's date and amount display to the process settings: the calendar style, date
 * separator and amount pattern come from processSettings().
 */
#include "base/ShopFormats.h"

#include "base/ProcessSettings.h"
#include "text/DateDisplay.h"
#include "text/NumberFormat.h"

namespace tcpsrv {

QString DBDateDisp(const QVariant& value, const QString& style) {
    const ProcessSettings& g = processSettings();
    // An empty style falls back to the Calendar setting; DateSep is passed in every case.
    return formatDateInStyle(value, style.isEmpty() ? g.Calendar : style, g.DateSep);
}

QString formatAmount(double value) {
    return formatNumber(value, processSettings().AmtFmt);
}

double amountAsShown(double value) {
    return numberAsFormatted(value, processSettings().AmtFmt);
}

} // namespace tcpsrv
