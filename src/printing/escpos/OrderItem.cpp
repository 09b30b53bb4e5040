/*
 * Classifies order item rows by their ItemType code for the printed forms. It decides how set
 * components and add-ons are named, whether a row's quantity counts as a portion, and whether the
 * row is exempt from the service charge. Every check trims the type and compares it exactly, case
 * included.
 */
#include "printing/escpos/OrderItem.h"

namespace tcpsrv {

namespace {

bool isOneOf(const QString& itemType, std::initializer_list<const char*> types) {
    const QString t = itemType.trimmed();
    for (const char* candidate : types)
        if (t == QLatin1String(candidate)) return true;
    return false;
}

// Set components are indented, add-ons bracketed; closing is what ends the bracket.
QString decoratedName(const QString& itemName, const QString& itemType, const QString& priceCap,
                      const QString& closing) {
    QString name = itemName;
    if (isOneOf(itemType, {"S2", "SX"}))
        name = QStringLiteral(" -") + itemName;
    else if (isOneOf(itemType, {"A1", "T1", "AN", "TN"}))
        name = QStringLiteral(" (") + itemName + closing;
    // The caption goes after any decoration: type A1, name Rice and caption L give " (Rice)-L" on
    // a slip and " (Rice) -L" on a kitchen ticket.
    return priceCap.isEmpty() ? name : name + QLatin1Char('-') + priceCap;
}

} // namespace

QString kitchenItemName(const QString& itemName, const QString& itemType, const QString& priceCap) {
    return decoratedName(itemName, itemType, priceCap, QStringLiteral(") "));
}

QString slipItemName(const QString& itemName, const QString& itemType, const QString& priceCap) {
    return decoratedName(itemName, itemType, priceCap, QStringLiteral(")"));
}

bool packQuantityCounts(const QString& itemType) {
    return !isOneOf(itemType, {"S1", "SN", "T1", "TN"});
}

bool itemTypeExemptFromService(const QString& itemType) {
    return isOneOf(itemType, {"NS", "NI", "SN", "SX", "AN", "TN"});
}

} // namespace tcpsrv
