/*
 * Builds the DLMENU reply. menuItemFilter turns a pad's kitchen printer types into a WHERE clause.
 * MsgDownLoadMenu reads the categories, then the filtered items of each category, and sends a
 * header with the title line, one tab-separated piece per item, and a closing RECORD_ count ended
 * by ETX.
 */
#include "commands/MenuDownload.h"

#include "db/DbConnection.h"
#include "db/ReplyContext.h"
#include "db/SqlLiterals.h"
#include "logs/ErrorLog.h"
#include "text/Blanks.h"

#include <QStringList>

namespace tcpsrv {

namespace {

const QChar kTab = QChar(9);
const QChar kEtx = QChar(3);

struct Category {
    QString typeNo;
    QString typeName;
    QString priceCaption;
};

} // namespace

QString menuItemFilter(const QString& loadKPType) {
    QString filter = QStringLiteral(" Where 1 = 1 ");
    // Blank types give the bare " Where 1 = 1 ", so the caller can always append " And ...".
    if (trimBlanks(loadKPType).isEmpty()) return filter;
    const QStringList types = loadKPType.split(u',');
    // The list is split at commas with each piece kept as written; "K1" alone yields " And KPType
    // IN ( 'K1' )".
    filter += QStringLiteral(" And KPType IN ( ") + QuotStr(types.first());
    for (qsizetype i = 1; i < types.size(); ++i)
        filter += u',' + QuotStr(types[i]);
    return filter + QStringLiteral(" )");
}

bool MsgDownLoadMenu(ReplyContext& c, const QString& loadKPType,
                     const std::function<void(const QString&)>& trace) {
    const QString label = QStringLiteral("fmTCPSrv_MsgDownLoadMenu");
    c.failure.clear();
    // Database failures are logged loudly and leave failure empty, whereas a missing category
    // table sets failure text for the client.
    auto fault = [&](const OpError& error) {
        LoudError(label, error);
        c.failure.clear();
        return false;
    };
    const QString filter = menuItemFilter(loadKPType);
    DbResult types = c.db.execute(QStringLiteral("Select TypeNo , TypeName , price1cap From MenuType ") +
                                  QStringLiteral(" Order by TypeNO "));
    if (!types.ok()) return fault(types.error());
    // The categories are few; reading them first frees the connection for
    // the item queries on engines that answer one statement at a time.
    QList<Category> categories;
    while (types.next())
        categories.append({types.text(0), types.text(1), types.text(2)});
    if (!types.ok()) return fault(types.error());
    // With no categories, only a failure text is returned and no title line is sent.
    if (categories.isEmpty()) {
        c.failure = QStringLiteral("未設定產品類別檔");
        return false;
    }
    const QString title =
        QStringList{QStringLiteral("類別號"),   QStringLiteral("類別名稱"), QStringLiteral("排序號"),
                    QStringLiteral("產品名稱"), QStringLiteral("價別"),     QStringLiteral("單價"),
                    QStringLiteral("部門"),     QStringLiteral("菜式別"),   QStringLiteral("代碼")}
            .join(kTab);
    // The title and closing piece go out with send(), the item pieces with sendGathered(); a false
    // send ends the reply at once.
    if (!c.send(c.header(QStringLiteral("DLMenu")) + QStringLiteral("00000000") + title + u';')) return false;
    qint64 count = 0;
    for (const Category& category : categories) {
        DbResult items = c.db.execute(
            QStringLiteral(
                "Select ItemNo , ItemName , price1 , kptype , itemtype , itemcode From MenuItem ") +
            filter + QStringLiteral(" And TypeNo = ") + category.typeNo +
            QStringLiteral(" Order by ITemNo "));
        if (!items.ok()) return fault(items.error());
        while (items.next()) {
            const QString piece =
                QStringList{category.typeNo, category.typeName,     items.text(0),
                            items.text(1),   category.priceCaption, SqlNumber(items.value(2)),
                            items.text(3),   items.text(4),         items.text(5)}
                    .join(kTab) +
                u';';
            if (!c.sendGathered(piece)) return false;
            if (trace) trace(piece);
            ++count;
        }
        if (!items.ok()) return fault(items.error());
    }
    // The count covers only the item pieces sent: two categories with 3 and 4 matching items give
    // "RECORD_7" followed by ETX.
    const QString last = QStringLiteral("RECORD_") + QString::number(count) + kEtx;
    if (trace) trace(last);
    return c.send(last);
}

} // namespace tcpsrv
