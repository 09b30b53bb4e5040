/*
 * Serializes a recorded page document to and from its stored text and replays it through a page
 * printer. toStoredText puts device, preview flag, set-up and operations into a compact JSON
 * object, base64-encodes it and adds a prefix. fromStoredText undoes each step and rejects the
 * text at the first one that fails. play feeds the set-up operations, then the document's own, to
 * a PagePrinter bound to the canvas, so the layout state matches the one the document was composed
 * with before anything is drawn.
 */
#include "printing/page/PageDocument.h"

#include "printing/page/PagePrinter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tcpsrv {

namespace {

// Every stored form starts with this; isStoredPage tests only this prefix, and fromStoredText
// strips exactly its length before decoding.
const QString kStoredPrefix = QStringLiteral("PAGE:");

// Each operation becomes one array with its name first and its arguments after, e.g. PageY(480)
// becomes ["PageY","480"]; fromJson reads that shape back.
QJsonArray toJson(const QList<PageOperation>& operations) {
    QJsonArray list;
    for (const PageOperation& op : operations) {
        QJsonArray entry{op.name};
        for (const QString& arg : op.args)
            entry.append(arg);
        list.append(entry);
    }
    return list;
}

// Appends as it goes and stops at the first entry that is not a non-empty array of strings; a
// non-array entry converts to an empty array and fails the same check, and the caller discards the
// partial list.
bool fromJson(const QJsonValue& value, QList<PageOperation>* operations) {
    if (!value.isArray()) return false;
    for (const QJsonValue& entry : value.toArray()) {
        const QJsonArray parts = entry.toArray();
        if (parts.isEmpty() || !parts.first().isString()) return false;
        PageOperation op{parts.first().toString(), {}};
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (!parts[i].isString()) return false;
            op.args.append(parts[i].toString());
        }
        operations->append(op);
    }
    return true;
}

} // namespace

QString PageOperation::toString() const {
    QStringList shown;
    // arg is a by-value copy, so the replacements change only the shown text, never args.
    for (QString arg : args)
        shown.append(arg.replace(QLatin1Char('\r'), QStringLiteral("\\r"))
                         .replace(QLatin1Char('\n'), QStringLiteral("\\n")));
    return name + QLatin1Char('(') + shown.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QStringList PageDocument::operationTexts() const {
    QStringList texts;
    for (const PageOperation& op : operations)
        texts.append(op.toString());
    return texts;
}

// A later PagePaper entry overrides an earlier one; a side of zero or less, including non-numeric
// text, falls back to the roll, e.g. ("4535","0") gives rollPaper().
PaperTwips PageDocument::paper() const {
    PaperTwips paper = rollPaper();
    for (const PageOperation& op : setup)
        if (op.name == u"PagePaper" && op.args.size() == 2)
            paper = PaperTwips{op.args[0].toInt(), op.args[1].toInt()};
    return paper.width > 0 && paper.height > 0 ? paper : rollPaper();
}

// The printer starts closed, so the set-up operations only set state and are not recorded; they
// must come first so that PageStart and the drawing see the composed margins, font and paper.
void PageDocument::play(PageCanvas& canvas) const {
    PagePrinter printer(&canvas);
    for (const PageOperation& op : setup)
        printer.apply(op);
    for (const PageOperation& op : operations)
        printer.apply(op);
}

QString PageDocument::toStoredText() const {
    const QJsonObject object{{QStringLiteral("device"), device},
                             {QStringLiteral("preview"), preview},
                             {QStringLiteral("setup"), toJson(setup)},
                             {QStringLiteral("operations"), toJson(operations)}};
    return kStoredPrefix +
           QString::fromLatin1(QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64());
}

bool PageDocument::isStoredPage(const QString& text) {
    return text.startsWith(kStoredPrefix);
}

bool PageDocument::fromStoredText(const QString& text, PageDocument* document) {
    if (!isStoredPage(text)) return false;
    const auto decoded = QByteArray::fromBase64Encoding(text.mid(kStoredPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Strict decoding: any character outside the base64 alphabet rejects the text instead of being
    // skipped.
    if (!decoded) return false;
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject()) return false;
    const QJsonObject object = json.object();
    // Built apart and moved in only on success, so every false return leaves *document unchanged;
    // missing device or preview keys read as empty and false, but missing setup or operations
    // fail.
    PageDocument result;
    result.device = object.value(QStringLiteral("device")).toString();
    result.preview = object.value(QStringLiteral("preview")).toBool();
    if (!fromJson(object.value(QStringLiteral("setup")), &result.setup) ||
        !fromJson(object.value(QStringLiteral("operations")), &result.operations))
        return false;
    *document = std::move(result);
    return true;
}

} // namespace tcpsrv
