#include "db/Numbering.h"

#include "base/Clock.h"
#include "db/AuditLog.h"
#include "db/DbConnection.h"
#include "db/SqlLiterals.h"
#include "db/Transaction.h"

#include <QVariantList>

namespace tcpsrv {

namespace {

bool isSqlServerKind(const QString& kindKey) {
    // SQL Server and the generic kind, which follows SQL Server's conventions.
    return kindKey != u"SQLITE" && kindKey != u"MSDAORA" && kindKey != u"MICROSO" && !isPostgresKind(kindKey);
}

QString keyCondition(const QString& noType, const QString& noCode, const QString& noBy) {
    QString where = QStringLiteral(" Where NoCode = ") + QuotStr(noCode) + QStringLiteral("   And NoBy = ") +
                    QuotStr(noBy);
    if (!noType.isEmpty()) where += QStringLiteral("   And NoType = ") + QuotStr(noType);
    return where;
}

OpError failure(const QString& why, const QString& label = QString()) {
    return OpError{ErrNo::Database, why, label};
}

Expected<DrawnNumber> fromGetnonext(DbConnection& connection, const QString& noCode, const QString& noBy) {
    DbResult r = connection.execute(QStringLiteral("Select * From getnonext( ") + QuotStr(noCode) +
                                    QStringLiteral(", ") + QuotStr(noBy) + QStringLiteral(" )"));
    if (!r.ok()) return failure(r.error().description);
    if (!r.next())
        return failure(r.ok() ? QStringLiteral("getnonext returned no row.") : r.error().description);
    return DrawnNumber{r.value(QStringLiteral("pnonext")).toLongLong(), r.text(QStringLiteral("pnonextstr"))};
}

} // namespace

QString formatNoNextStr(const QString& noBy, qint64 number) {
    if (number <= 999) return noBy + u'-' + QString::number(number).rightJustified(3, u'0');
    return noBy + QString::number(number).rightJustified(4, u'0');
}

QString numberRowQuery(const QString& kindKey, const QString& noType, const QString& noCode,
                       const QString& noBy) {
    QString table = QStringLiteral("xxNO");
    QString suffix;
    if (isPostgresKind(kindKey) || kindKey == u"MSDAORA")
        suffix = QStringLiteral(" FOR UPDATE");
    else if (isSqlServerKind(kindKey))
        table += QStringLiteral(" WITH (UPDLOCK, HOLDLOCK)");
    return QStringLiteral("Select * From ") + table + keyCondition(noType, noCode, noBy) + suffix;
}

Expected<qint64> takeNumberByTableUpdate(DbConnection& connection, const QString& noType,
                                         const QString& noCode, const QString& noBy) {
    const QString kind = connection.kindKey();
    const DBDialect dialect = connection.dialect();
    // Alone the number is a transaction of its own; inside the caller's it
    // goes (or stays) with the caller's work.
    Transaction transaction(connection);
    if (!transaction.began()) return failure(transaction.error().description);
    qint64 noNext = 0;
    // Two rounds at most: when another program adds the period's first row
    // between our look and our insert, the second look finds and locks it.
    for (int round = 0; round < 2; ++round) {
        const QString now = QuotDate(currentDateTime(), dialect.DateQuote);
        DbResult row = connection.execute(numberRowQuery(kind, noType, noCode, noBy));
        if (!row.ok()) return failure(row.error().description);
        const bool found = row.next();
        if (!row.ok()) return failure(row.error().description);
        if (found) {
            const qint64 next = row.value(QStringLiteral("NoNext")).toLongLong();
            const QVariant rno = row.value(QStringLiteral("RNo"));
            row.close();
            const QString where = rno.isValid() && !rno.isNull()
                                      ? QStringLiteral(" Where RNo = ") + SqlNumber(rno)
                                      : keyCondition(noType, noCode, noBy);
            const DbResult update =
                connection.execute(QStringLiteral("Update xxNO Set NoNext = ") + QString::number(next + 1) +
                                   QStringLiteral(", UpdDate = ") + now + where);
            if (!update.ok()) return failure(update.error().description);
            noNext = next;
            break;
        }
        row.close();
        QString insert =
            QStringLiteral("Insert Into xxNO ( NoType, NoCode, NoBy, NoNext, FileDate, UpdDate ) Values ( ") +
            QuotStr(noType) + QStringLiteral(", ") + QuotStr(noCode) + QStringLiteral(", ") + QuotStr(noBy) +
            QStringLiteral(", 2, ") + now + QStringLiteral(", ") + now + QStringLiteral(" )");
        // A clash on PostgreSQL would spoil the caller's whole transaction.
        if (isPostgresKind(kind)) insert += QStringLiteral(" ON CONFLICT DO NOTHING");
        const DbResult added = connection.execute(insert);
        if (!added.ok()) return failure(added.error().description);
        if (added.affectedRows() != 0) {
            noNext = 1;
            break;
        }
        if (round == 1)
            return failure(QStringLiteral("The number row of %1/%2 could not be taken.").arg(noCode, noBy));
    }
    if (Expected<void> committed = transaction.commit(); !committed)
        return failure(committed.error().description);
    return noNext;
}

namespace {

// The table update on the main connection for getNoMDB and getNextNo.
Expected<DrawnNumber> numberFromTable(DbConnection& connection, const QString& label, const QString& noType,
                                      const QString& noCode, const QString& noBy) {
    const Expected<qint64> number = takeNumberByTableUpdate(connection, noType, noCode, noBy);
    if (!number) return number.error().by(label);
    return DrawnNumber{*number, formatNoNextStr(noBy, *number)};
}

} // namespace

Expected<DrawnNumber> getNoMDB(DbConnection& connection, const QString& noCode, const QString& noBy) {
    return numberFromTable(connection, QStringLiteral("getNoMDB"), QString(), noCode, noBy);
}

Expected<DrawnNumber> getNextNo(DbConnection& connection, const QString& noType, const QString& noCode,
                                const QString& noBy) {
    return numberFromTable(connection, QStringLiteral("getNextNo"), noType, noCode, noBy);
}

Expected<DrawnNumber> getNoNext(DbConnection& connection, const QString& noCode, const QString& noBy) {
    const QString label = QStringLiteral("getNoNext");
    const QString kind = connection.kindKey();
    if (kind == u"SQLITE") {
        // SQLite has no stored routines: the table update gives the same numbers.
        return numberFromTable(connection, label, QString(), noCode, noBy);
    }
    if (isPostgresKind(kind)) {
        Expected<DrawnNumber> drawn = fromGetnonext(connection, noCode, noBy);
        if (!drawn) return drawn.error().by(label);
        return drawn;
    }
    QVariantList outputs;
    OpError error;
    if (!connection.callProcedure(QStringLiteral("getNoNext"), {noCode, noBy}, 2, &outputs, &error))
        return failure(error.description, label);
    return DrawnNumber{outputs.value(1).toLongLong(), outputs.value(0).toString().trimmed()};
}

Expected<DrawnNumber> getXXNo(DbConnection& connection, const QString& noCode, const QString& noBy) {
    const DBDialect d = connection.dialect();
    Expected<DrawnNumber> drawn = DrawnNumber{};
    if (d.KindKey == u"SQLITE" || (d.ServerDate == u"now()" && d.DateQuote != u"'")) {
        drawn = getNoMDB(connection, noCode, noBy);
    } else if (d.ServerDate != u"now()") {
        drawn = getNoNext(connection, noCode, noBy);
    } else {
        drawn = fromGetnonext(connection, noCode, noBy);
        if (!drawn) drawn = drawn.error().by(QStringLiteral("basADODB_getXXNo"));
    }
    if (!drawn) {
        WriteAPLog(connection, QStringLiteral("BASADODB"),
                   QStringLiteral("編號程序錯誤-") + QStringLiteral("NoCode:") + noCode +
                       QStringLiteral("/NoBy:") + noBy,
                   QString());
    }
    return drawn;
}

} // namespace tcpsrv
