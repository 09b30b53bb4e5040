#include "db/Numbering.h"

#include "base/Clock.h"
#include "db/AuditLog.h"
#include "db/DbConnection.h"
#include "db/SqlLiterals.h"
#include "logs/ErrorLog.h"

#include <QVariantList>

namespace tcpsrv {

namespace {

bool isSqlServerKind(const QString& kindKey) {
    // SQL Server and the generic kind, which follows SQL Server's conventions.
    return kindKey != u"SQLITE" && kindKey != u"MSDAORA" && kindKey != u"MICROSO" && !isPostgresKind(kindKey);
}

QString keyCondition(const QString& noType, const QString& noCode, const QString& noBy) {
    QString where = QStringLiteral(" Where NoCode = ") + QuotStr(noCode) + QStringLiteral("   And NoBy = ") + QuotStr(noBy);
    if (!noType.isEmpty()) where += QStringLiteral("   And NoType = ") + QuotStr(noType);
    return where;
}

OpError failure(const QString& why) {
    return OpError{ErrNo::Database, why};
}

bool fromGetnonext(DbConnection& connection, const QString& noCode, const QString& noBy, qint64& noNext,
                   QString& noNextStr, QString* why) {
    DbResult r = connection.execute(QStringLiteral("Select * From getnonext( ") + QuotStr(noCode) + QStringLiteral(", ")
                                    + QuotStr(noBy) + QStringLiteral(" )"));
    if (!r.ok()) {
        *why = r.error().description;
        return false;
    }
    if (!r.next()) {
        *why = r.ok() ? QStringLiteral("getnonext returned no row.") : r.error().description;
        return false;
    }
    noNext = r.value(QStringLiteral("pnonext")).toLongLong();
    noNextStr = r.text(QStringLiteral("pnonextstr"));
    return true;
}

} // namespace

QString formatNoNextStr(const QString& noBy, qint64 number) {
    if (number <= 999) return noBy + u'-' + QString::number(number).rightJustified(3, u'0');
    return noBy + QString::number(number).rightJustified(4, u'0');
}

QString numberRowQuery(const QString& kindKey, const QString& noType, const QString& noCode, const QString& noBy) {
    QString table = QStringLiteral("xxNO");
    QString suffix;
    if (isPostgresKind(kindKey) || kindKey == u"MSDAORA") suffix = QStringLiteral(" FOR UPDATE");
    else if (isSqlServerKind(kindKey)) table += QStringLiteral(" WITH (UPDLOCK, HOLDLOCK)");
    return QStringLiteral("Select * From ") + table + keyCondition(noType, noCode, noBy) + suffix;
}

bool takeNumberByTableUpdate(DbConnection& connection, const QString& noType, const QString& noCode,
                             const QString& noBy, qint64& noNext, QString* why) {
    const QString kind = connection.kindKey();
    const DBDialect dialect = connection.dialect();
    const bool ownTransaction = !connection.inTransaction();
    OpError error;
    if (ownTransaction && !connection.beginTrans(&error)) {
        *why = error.description;
        return false;
    }
    auto fail = [&](const QString& reason) {
        *why = reason;
        if (ownTransaction) connection.rollbackTrans();
        return false;
    };
    // Two rounds at most: when another program adds the period's first row
    // between our look and our insert, the second look finds and locks it.
    for (int round = 0; round < 2; ++round) {
        const QString now = QuotDate(currentDateTime(), dialect.DateQuote);
        DbResult row = connection.execute(numberRowQuery(kind, noType, noCode, noBy));
        if (!row.ok()) return fail(row.error().description);
        const bool found = row.next();
        if (!row.ok()) return fail(row.error().description);
        if (found) {
            const qint64 next = row.value(QStringLiteral("NoNext")).toLongLong();
            const QVariant rno = row.value(QStringLiteral("RNo"));
            row.close();
            const QString where = rno.isValid() && !rno.isNull() ? QStringLiteral(" Where RNo = ") + SqlNumber(rno)
                                                                   : keyCondition(noType, noCode, noBy);
            const DbResult update = connection.execute(QStringLiteral("Update xxNO Set NoNext = ") + QString::number(next + 1)
                                                       + QStringLiteral(", UpdDate = ") + now + where);
            if (!update.ok()) return fail(update.error().description);
            noNext = next;
            break;
        }
        row.close();
        QString insert = QStringLiteral("Insert Into xxNO ( NoType, NoCode, NoBy, NoNext, FileDate, UpdDate ) Values ( ")
                       + QuotStr(noType) + QStringLiteral(", ") + QuotStr(noCode) + QStringLiteral(", ") + QuotStr(noBy)
                       + QStringLiteral(", 2, ") + now + QStringLiteral(", ") + now + QStringLiteral(" )");
        // A clash on PostgreSQL would spoil the caller's whole transaction.
        if (isPostgresKind(kind)) insert += QStringLiteral(" ON CONFLICT DO NOTHING");
        const DbResult added = connection.execute(insert);
        if (!added.ok()) return fail(added.error().description);
        if (added.affectedRows() != 0) {
            noNext = 1;
            break;
        }
        if (round == 1) return fail(QStringLiteral("The number row of %1/%2 could not be taken.").arg(noCode, noBy));
    }
    if (ownTransaction && !connection.commitTrans(&error)) {
        *why = error.description;
        connection.rollbackTrans();
        return false;
    }
    return true;
}

namespace {

// The table update on the main connection for getNoMDB and getNextNo.
bool numberFromTable(DbConnection& connection, const QString& label, const QString& noType, const QString& noCode, const QString& noBy,
                     qint64& noNext, QString* noNextStr) {
    QString why;
    qint64 number = 0;
    if (!takeNumberByTableUpdate(connection, noType, noCode, noBy, number, &why)) {
        QuietError(label, failure(why));
        return false;
    }
    noNext = number;
    if (noNextStr) *noNextStr = formatNoNextStr(noBy, number);
    return true;
}

} // namespace

bool getNoMDB(DbConnection& connection, const QString& noCode, const QString& noBy, qint64& noNext,
              QString* noNextStr) {
    return numberFromTable(connection, QStringLiteral("getNoMDB"), QString(), noCode, noBy, noNext, noNextStr);
}

bool getNextNo(DbConnection& connection, const QString& noType, const QString& noCode, const QString& noBy,
               qint64& noNext, QString* noNextStr) {
    return numberFromTable(connection, QStringLiteral("getNextNo"), noType, noCode, noBy, noNext, noNextStr);
}

bool getNoNext(DbConnection& connection, const QString& noCode, const QString& noBy, QString& noStr, qint64* noNext) {
    const QString kind = connection.kindKey();
    QString why;
    qint64 number = 0;
    QString text;
    bool ok;
    if (kind == u"SQLITE") {
        // SQLite has no stored routines: the table update gives the same numbers.
        ok = takeNumberByTableUpdate(connection, QString(), noCode, noBy, number, &why);
        text = formatNoNextStr(noBy, number);
    } else if (isPostgresKind(kind)) {
        ok = fromGetnonext(connection, noCode, noBy, number, text, &why);
    } else {
        QVariantList outputs;
        OpError error;
        ok = connection.callProcedure(QStringLiteral("getNoNext"), {noCode, noBy}, 2, &outputs, &error);
        if (ok) {
            text = outputs.value(0).toString().trimmed();
            number = outputs.value(1).toLongLong();
        }
        why = error.description;
    }
    if (!ok) {
        QuietError(QStringLiteral("getNoNext"), failure(why));
        return false;
    }
    noStr = text;
    if (noNext) *noNext = number;
    return true;
}

bool getXXNo(DbConnection& connection, const QString& noCode, const QString& noBy, qint64& noNext, QString& noNextStr) {
    const DBDialect d = connection.dialect();
    bool ok;
    if (d.KindKey == u"SQLITE" || (d.ServerDate == u"now()" && d.DateQuote != u"'")) {
        ok = getNoMDB(connection, noCode, noBy, noNext, &noNextStr);
    } else if (d.ServerDate != u"now()") {
        ok = getNoNext(connection, noCode, noBy, noNextStr, &noNext);
    } else {
        QString why;
        ok = fromGetnonext(connection, noCode, noBy, noNext, noNextStr, &why);
        if (!ok) QuietError(QStringLiteral("basADODB_getXXNo"), failure(why));
    }
    if (!ok) {
        WriteAPLog(connection, QStringLiteral("BASADODB"),
                   QStringLiteral("編號程序錯誤-") + QStringLiteral("NoCode:") + noCode + QStringLiteral("/NoBy:") + noBy,
                   QString());
    }
    return ok;
}

} // namespace tcpsrv
