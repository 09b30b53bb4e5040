/*
 * Builds the replies of SELECT, LTABLE and LFIELD on a ReplyContext. Each one clears failure
 * first. On a database error it logs quietly through failWith and leaves the error's description
 * as the failure text. MsgSelect streams its rows one sendGathered piece at a time. The other two
 * send a single enveloped message.
 */
#include "commands/QueryReplies.h"

#include "db/DbConnection.h"
#include "db/ReplyContext.h"
#include "db/ValueText.h"
#include "logs/ErrorLog.h"

#include <QRegularExpression>
#include <QStringList>

namespace tcpsrv {

namespace {

const QChar kTab = QChar(9);
const QChar kEtx = QChar(3);

// Returns false so that a builder can return the call directly.
bool failWith(ReplyContext& c, const QString& label, const OpError& error) {
    QuietError(label, error);
    c.failure = error.description;
    return false;
}

} // namespace

bool MsgSelect(ReplyContext& c) {
    const QString label = QStringLiteral("fmTCPSrv_MsgSelect");
    c.failure.clear();
    // The check ignores case and matches "from" anywhere in the text.
    if (!c.data.contains(QLatin1String("from"), Qt::CaseInsensitive)) {
        c.failure = QStringLiteral("不正確的SQL 查詢指令");
        return false;
    }
    DbResult rows = c.db.executeSingle(c.data);
    if (!rows.ok()) return failWith(c, label, rows.error());
    // Nothing else runs on the connection while the rows are written out.
    rows.readValuesOnDemand();
    const QString header = c.header(QStringLiteral("SELECT")) + QStringLiteral("00000000");
    // An empty result sends only the header and ETX, with no column names, type line or count.
    if (!rows.next()) {
        if (!rows.ok()) return failWith(c, label, rows.error());
        return c.send(header + kEtx);
    }
    const int columns = rows.fieldCount();
    QStringList names;
    QStringList letters;
    for (int i = 0; i < columns; ++i) {
        names << rows.fieldName(i);
        letters << selectTypeLetter(rows.fieldType(i));
    }
    if (!c.send(header + names.join(kTab) + u';')) return false;
    // Selector "00" leaves out the DBType_ line of per-column type letters. Any other selector
    // sends it after the names.
    if (c.selector != u"00" && !c.send(QStringLiteral("DBType_") + letters.join(kTab) + u';')) return false;
    qint64 count = 0;
    QString piece; // reused: a row costs no allocation of its own
    // The first row was already fetched by the emptiness test, so the loop checks for the next row
    // at its end. Every row after the first starts with ';': two rows give "1\t2" and then
    // ";3\t4".
    do {
        piece.truncate(0);
        if (count > 0) piece += u';';
        for (int i = 0; i < columns; ++i) {
            if (i > 0) piece += kTab;
            rows.appendSelectText(i, piece);
        }
        if (!c.sendGathered(piece)) return false;
        ++count;
    } while (rows.next());
    if (!rows.ok()) return failWith(c, label, rows.error());
    // The count and the closing ETX go out as two separate messages.
    if (!c.send(QStringLiteral(";RECORD_") + QString::number(count))) return false;
    return c.send(QString(kEtx));
}

bool MsgLTable(ReplyContext& c) {
    const QString label = QStringLiteral("fmTCPSrv_MsgLTable");
    c.failure.clear();
    OpError error;
    const QList<DbCatalogEntry> entries = c.db.tableCatalogue(&error);
    // An error counts as a failure if it has either a number or a description.
    if (error.number != 0 || !error.description.isEmpty()) return failWith(c, label, error);
    if (entries.isEmpty()) {
        c.failure = QStringLiteral("資料庫內沒有TABLE");
        return false;
    }
    QStringList names;
    for (const DbCatalogEntry& e : entries) {
        // Only catalogue entries whose type is exactly "TABLE" are listed.
        if (e.type == u"TABLE") names << e.name;
    }
    // Views and system objects only: an empty list with count zero.
    const QString count = QStringLiteral("%1").arg(names.size(), 6, 10, QLatin1Char('0'));
    return c.send(c.header(QStringLiteral("LTable")) + QStringLiteral("00") + count + names.join(u';') +
                  kEtx);
}

bool isPlainTableName(const QString& name) {
    // Letters and digits of any script plus '_', with at most one dot between two non-empty parts.
    // "dbo.OrderI" matches, while "a.b.c" and "OrderI;" do not.
    static const QRegularExpression plain(QStringLiteral("^[\\p{L}\\p{N}_]+(\\.[\\p{L}\\p{N}_]+)?$"));
    return plain.match(name).hasMatch();
}

bool MsgLField(ReplyContext& c) {
    const QString label = QStringLiteral("fmTCPSrv_MsgLField");
    c.failure.clear();
    const QString table = c.data;
    if (!isPlainTableName(table)) {
        const OpError refused{ErrNo::InvalidCall, QStringLiteral("不接受的資料表名稱: ") + table};
        return failWith(c, label, refused);
    }
    // The condition that is never true returns no rows, only the column layout.
    DbResult r = c.db.execute(QStringLiteral("Select * from ") + table + QStringLiteral(" Where 1<>1 "));
    if (!r.ok()) return failWith(c, label, r.error());
    QString list;
    // Names are joined as "name ," and chop(1) removes the last comma, so columns A and B give "A
    // ,B ". With no columns the list stays empty.
    for (int i = 0; i < r.fieldCount(); ++i)
        list += r.fieldName(i) + QStringLiteral(" ,");
    list.chop(1);
    r.close();
    return c.send(c.header(QStringLiteral("LField")) + QStringLiteral("00000000") + list + kEtx);
}

} // namespace tcpsrv
