/*
 * Decorates item names for kitchen tickets and slips, and classifies item types by their trimmed
 * code.
 */
#include "printing/ItemDisplay.h"

#include <QStringList>

namespace tcpsrv {

namespace {

// The type is trimmed before comparing, but the comparison is case-sensitive: " S2 " matches, "s2"
// does not.
bool isOneOf(const QString& itemType, std::initializer_list<const char*> types) {
    const QString t = itemType.trimmed();
    for (const char* candidate : types)
        if (t == QLatin1String(candidate)) return true;
    return false;
}

QString withPriceCap(const QString& name, const QString& priceCap) {
    return priceCap.isEmpty() ? name : name + QLatin1Char('-') + priceCap;
}

} // namespace

// Take "Fries", type "S2" and cap "L": the result is " -Fries-L". Type "A1" with no cap gives "
// (Fries) ", with the trailing space that only the kitchen form has.
QString kitchenItemName(const QString& itemName, const QString& itemType, const QString& priceCap) {
    QString name = itemName;
    if (isOneOf(itemType, {"S2", "SX"}))
        name = QStringLiteral(" -") + itemName;
    else if (isOneOf(itemType, {"A1", "T1", "AN", "TN"}))
        name = QStringLiteral(" (") + itemName + QStringLiteral(") ");
    return withPriceCap(name, priceCap);
}

QString slipItemName(const QString& itemName, const QString& itemType, const QString& priceCap) {
    QString name = itemName;
    if (isOneOf(itemType, {"S2", "SX"}))
        name = QStringLiteral(" -") + itemName;
    else if (isOneOf(itemType, {"A1", "AN", "T1", "TN"}))
        name = QStringLiteral(" (") + itemName + QStringLiteral(")");
    return withPriceCap(name, priceCap);
}

// Only S1, SN, T1 and TN are excluded from the pack quantity.
bool packQuantityCounts(const QString& itemType) {
    return !isOneOf(itemType, {"S1", "SN", "T1", "TN"});
}

bool itemTypeExemptFromService(const QString& itemType) {
    return isOneOf(itemType, {"NS", "NI", "SN", "SX", "AN", "TN"});
}

} // namespace tcpsrv
