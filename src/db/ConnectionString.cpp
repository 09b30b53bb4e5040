#include "db/ConnectionString.h"

namespace tcpsrv {

namespace {

// The "}" that ends a braced value whose text starts at from, where "}}"
// stands for a "}" of the value (the ODBC rule); -1 when there is none.
qsizetype closingBrace(const QString& text, qsizetype from) {
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] != u'}') continue;
        if (i + 1 < text.size() && text[i + 1] == u'}') {
            ++i;
            continue;
        }
        return i;
    }
    return -1;
}

// A value as parsing gives a braced one back: "{", text in which every "}"
// is doubled, "}".
bool isBracedValue(const QString& value) {
    return value.size() >= 2 && value.startsWith(u'{') && closingBrace(value, 1) == value.size() - 1;
}

// A value that reads back the same only in braces: one that holds ";",
// starts as a braced or quoted value would, or has blanks at its ends.
bool needsBraces(const QString& value) {
    if (value.isEmpty()) return false;
    const QChar first = value.front();
    return value.contains(u';') || first == u'{' || first == u'"' || first == u'\'' || first == u' ' ||
           value.back() == u' ' || value != value.trimmed();
}

} // namespace

QList<ConnectionItem> parseConnectionString(const QString& text) {
    QList<ConnectionItem> items;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Each search starts where the last one of its kind left off, so a long
    // text is read once, not once per item: the next "=" and ";" (-1: none
    // left), and where a value's opening brace or quote was last found
    // unclosed (none closes from there on: a brace's value starts after
    // "{", never inside a "}}" pair).
    qsizetype eq = -2;
    qsizetype semi = -2;
    qsizetype unclosedBrace = n + 1;
    qsizetype unclosedQuote[2] = {n + 1, n + 1}; // '"', '\''
    while (i < n) {
        if (eq != -1 && eq < i) eq = text.indexOf(u'=', i);
        if (semi != -1 && semi < i) semi = text.indexOf(u';', i);
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // A piece without "=": skip it, as the providers do.
            if (semi < 0) break;
            i = semi + 1;
            continue;
        }
        ConnectionItem item;
        item.key = text.mid(i, eq - i).trimmed();
        qsizetype j = eq + 1;
        while (j < n && text[j] == u' ')
            ++j;
        if (j < n && (text[j] == u'{' || text[j] == u'"' || text[j] == u'\'')) {
            const QChar open = text[j];
            qsizetype& unclosed = open == u'{' ? unclosedBrace : unclosedQuote[open == u'"' ? 0 : 1];
            qsizetype end = -1;
            if (j + 1 < unclosed) {
                end = open == u'{' ? closingBrace(text, j + 1) : text.indexOf(open, j + 1);
                if (end < 0) unclosed = j + 1;
            }
            if (end >= 0) {
                item.value = text.mid(j + 1, end - j - 1);
                if (text[j] == u'{') item.value = u'{' + item.value + u'}';
                const qsizetype next = text.indexOf(u';', end);
                i = next < 0 ? n : next + 1;
                if (!item.key.isEmpty()) items.append(item);
                continue;
            }
        }
        const qsizetype end = text.indexOf(u';', j);
        item.value = text.mid(j, (end < 0 ? n : end) - j).trimmed();
        i = end < 0 ? n : end + 1;
        if (!item.key.isEmpty()) items.append(item);
    }
    return items;
}

QString connectionProperty(const QString& text, const QString& key) {
    for (const ConnectionItem& item : parseConnectionString(text)) {
        if (item.key.compare(key, Qt::CaseInsensitive) == 0) return item.value.trimmed();
    }
    return {};
}

QString joinConnectionItems(const QList<ConnectionItem>& items) {
    QString out;
    for (const ConnectionItem& item : items) {
        QString value = item.value;
        if (!isBracedValue(value) && needsBraces(value)) {
            value.replace(u'}', QLatin1String("}}"));
            value = u'{' + value + u'}';
        }
        out += item.key + u'=' + value + u';';
    }
    return out;
}

} // namespace tcpsrv
