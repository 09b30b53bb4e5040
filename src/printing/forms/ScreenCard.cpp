/*
 * Turns a kitchen ticket's header and item rows into a JSON card for a kitchen screen, serialises
 * that card compactly, and strikes card lines when dishes are returned. screenCard builds one item
 * object per row, using the two item-type helpers to set the flags. strikeReturnedLines parses the
 * stored card texts back into their item arrays and turns each card's struck marks into an index
 * set with linesOf. It then adds matched lines and writes the sets back with textOf, so struck
 * marks are only comma-separated item indexes.
 */
#include "printing/forms/ScreenCard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace tcpsrv {

namespace {

// Types A1, T1, AN and TN set a line's "addon" flag; every other type, empty included, does not.
bool isAddOn(const QString& itemType) {
    static const QSet<QString> addOns{QStringLiteral("A1"), QStringLiteral("T1"), QStringLiteral("AN"),
                                      QStringLiteral("TN")};
    return addOns.contains(itemType);
}

bool isSetPart(const QString& itemType) {
    return itemType == QLatin1String("S2") || itemType == QLatin1String("SX");
}

// "0,3" gives {0, 3}; empty pieces and an empty text are skipped, duplicates collapse, and a piece
// that is not a number becomes 0.
QSet<int> linesOf(const QString& struck) {
    QSet<int> lines;
    for (const QString& part : struck.split(u',', Qt::SkipEmptyParts))
        lines.insert(part.toInt());
    return lines;
}

// Sorting makes the text independent of set order: {3, 0} becomes "0,3", and an empty set gives an
// empty text.
QString textOf(QSet<int> lines) {
    QList<int> sorted(lines.begin(), lines.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (int line : sorted)
        parts << QString::number(line);
    return parts.join(u',');
}

} // namespace

QJsonObject screenCard(const ScreenCardInput& input) {
    const QString& order = input.header.orderPID;
    // "A01-3" gives table "A01" and seq "3"; with no dash, or a dash in first place, the whole id
    // is the table and seq is empty.
    const qsizetype dash = order.lastIndexOf(u'-');
    QJsonArray items;
    // Items keep input order, so an item's index in "items" is the index that struck marks refer
    // to.
    for (const OrderItem& item : input.items)
        items.append(QJsonObject{{QStringLiteral("name"), item.itemName},
                                 {QStringLiteral("type"), item.itemType},
                                 {QStringLiteral("qty"), item.qty},
                                 {QStringLiteral("size"), item.priceCap},
                                 {QStringLiteral("remark"), item.remark},
                                 {QStringLiteral("addon"), isAddOn(item.itemType)},
                                 {QStringLiteral("part"), isSetPart(item.itemType)},
                                 {QStringLiteral("ret"), item.qty < 0}});
    // "time" keeps only the first five characters of the header's order time.
    return QJsonObject{{QStringLiteral("order"), order},
                       {QStringLiteral("table"), dash > 0 ? order.left(dash) : order},
                       {QStringLiteral("seq"), dash > 0 ? order.mid(dash + 1) : QString()},
                       {QStringLiteral("kport"), input.kport},
                       {QStringLiteral("title"), input.title},
                       {QStringLiteral("number"), input.number},
                       {QStringLiteral("time"), input.header.orderTime.left(5)},
                       {QStringLiteral("person"), input.header.servID},
                       {QStringLiteral("red"), input.red},
                       {QStringLiteral("items"), items}};
}

QString screenCardText(const ScreenCardInput& input) {
    return QString::fromUtf8(QJsonDocument(screenCard(input)).toJson(QJsonDocument::Compact));
}

QStringList strikeReturnedLines(const QList<QPair<QString, QString>>& cards,
                                const QList<OrderItem>& returned) {
    // Both lists run parallel to cards: entry c of each belongs to card c.
    QList<QJsonArray> lines;
    QList<QSet<int>> struck;
    for (const auto& [card, marks] : cards) {
        // Text that is not JSON or has no items array gives an empty array, which matches nothing
        // but still gets an answer entry.
        lines.append(
            QJsonDocument::fromJson(card.toUtf8()).object().value(QStringLiteral("items")).toArray());
        struck.append(linesOf(marks));
    }
    for (const OrderItem& item : returned) {
        // Each returned item strikes at most one line, so a return with quantity -2 strikes a
        // single line.
        if (item.qty >= 0) continue;
        bool found = false;
        // Cards are scanned in the given order and lines in item order, so the first unstruck
        // match in the earliest card wins; found ends both loops.
        for (qsizetype c = 0; c < lines.size() && !found; ++c) {
            for (qsizetype i = 0; i < lines[c].size() && !found; ++i) {
                const QJsonObject line = lines[c][i].toObject();
                // Return lines, zero-quantity lines and already struck lines are skipped, so two
                // returns of one dish strike two different lines.
                if (line.value(QStringLiteral("qty")).toDouble() <= 0 || struck[c].contains(int(i))) continue;
                if (line.value(QStringLiteral("name")).toString() != item.itemName ||
                    line.value(QStringLiteral("type")).toString() != item.itemType ||
                    line.value(QStringLiteral("size")).toString() != item.priceCap)
                    continue;
                struck[c].insert(int(i));
                found = true;
            }
        }
    }
    // Every card gets an entry, and its marks come back sorted and free of duplicates.
    QStringList answer;
    for (const QSet<int>& s : struck)
        answer << textOf(s);
    return answer;
}

} // namespace tcpsrv
