#include "db/ConnectionString.h"

namespace tcpsrv {

QList<ConnectionItem> parseConnectionString(const QString& text) {
    QList<ConnectionItem> items;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype eq = text.indexOf(u'=', i);
        const qsizetype semi = text.indexOf(u';', i);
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
            const QChar close = text[j] == u'{' ? u'}' : text[j];
            const qsizetype end = text.indexOf(close, j + 1);
            if (end >= 0) {
                item.value = text.mid(j + 1, end - j - 1);
                if (close == u'}') item.value = u'{' + item.value + u'}';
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
        const bool braced = value.startsWith(u'{') && value.endsWith(u'}');
        if (!braced && value.contains(u';')) value = u'{' + value + u'}';
        out += item.key + u'=' + value + u';';
    }
    return out;
}

} // namespace tcpsrv
