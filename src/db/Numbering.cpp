#include "db/Numbering.h"

#include "base/Clock.h"
#include "db/AuditLog.h"
#include "db/DbConnection.h"
#include "db/SqlArgs.h"
#include "db/Transaction.h"

#include <QVariantList>

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

bool isSqlServerKind(const QString& kindKey) {
    // SQL Server and the generic kind, which follows SQL Server's conventions.
    return kindKey != u"SQLITE" && kindKey != u"MSDAORA" && kindKey != u"MICROSO" && !isPostgresKind(kindKey);
}

QString keyCondition(const QString& noType, const QString& noCode, const QString& noBy, SqlArgs* args) {
    QString where = u" Where NoCode = ?   And NoBy = ?"_s;
    args->append({sqlText(noCode), sqlText(noBy)});
    if (!noType.isEmpty()) {
        where += u"   And NoType = ?"_s;
        args->append(sqlText(noType));
    }
    return where;
}

OpError failure(const QString& why, const QString& label = QString()) {
    return OpError{ErrNo::Database, why, label};
}

Expected<DrawnNumber> callGetnonext(DbConnection& connection, const QString& noCode, const QString& noBy) {
    DbResult r =
        connection.executeBound(u"Select * From getnonext( ?, ? )"_s, {sqlText(noCode), sqlText(noBy)});
    if (!r.ok()) return failure(r.error().description);
    if (!r.next()) return failure(r.ok() ? u"getnonext returned no row."_s : r.error().description);
    return DrawnNumber{r.value(u"pnonext"_s).toLongLong(), r.text(u"pnonextstr"_s)};
}

// The period's first row met the key of a row another program added at the
// same moment.
bool isKeyClash(const OpError& error) {
    const QString& text = error.description;
    return text.contains(u"duplicate key"_s, Qt::CaseInsensitive) || text.contains(u"23505"_s) ||
           text.contains(u"UNIQUE constraint"_s, Qt::CaseInsensitive);
}

// Mend: a database-side routine of the installation's own may add a
// period's first row without looking for one another program is adding at
// that moment; the loser of that race meets the key and fails, and with it
// the order. Asked again, the routine finds the winner's row and numbers on
// from it. Inside the caller's transaction the call runs under a savepoint,
// so the failed statement does not spoil the caller's work.
constexpr int kClashRetries = 3;

Expected<DrawnNumber> fromGetnonext(DbConnection& connection, const QString& noCode, const QString& noBy) {
    const bool inside = connection.inTransaction();
    for (int attempt = 0;; ++attempt) {
        if (inside) {
            const DbResult mark = connection.execute(u"SAVEPOINT getnonext_call"_s);
            if (!mark.ok()) return failure(mark.error().description);
        }
        Expected<DrawnNumber> drawn = callGetnonext(connection, noCode, noBy);
        const bool again = !drawn && attempt < kClashRetries && isKeyClash(drawn.error());
        if (inside) {
            const DbResult settled = connection.execute(drawn ? u"RELEASE SAVEPOINT getnonext_call"_s
                                                              : u"ROLLBACK TO SAVEPOINT getnonext_call"_s);
            if (!settled.ok()) return failure(settled.error().description);
        }
        if (!again) return drawn;
    }
}

} // namespace

QString formatNoNextStr(const QString& noBy, qint64 number) {
    if (number <= 999) return noBy + u'-' + QString::number(number).rightJustified(3, u'0');
    return noBy + QString::number(number).rightJustified(4, u'0');
}

QString numberRowStatement(const QString& kindKey, const QString& noType, const QString& noCode,
                           const QString& noBy, SqlArgs* args) {
    QString table = u"xxNO"_s;
    QString suffix;
    if (isPostgresKind(kindKey) || kindKey == u"MSDAORA")
        suffix = u" FOR UPDATE"_s;
    else if (isSqlServerKind(kindKey))
        table += u" WITH (UPDLOCK, HOLDLOCK)"_s;
    return u"Select * From "_s + table + keyCondition(noType, noCode, noBy, args) + suffix;
}

QString numberRowQuery(const QString& kindKey, const QString& noType, const QString& noCode,
                       const QString& noBy) {
    SqlArgs args;
    const QString sql = numberRowStatement(kindKey, noType, noCode, noBy, &args);
    return renderStatement(sql, args, dialectForKind(kindKey).DateQuote);
}

Expected<qint64> takeNumberByTableUpdate(DbConnection& connection, const QString& noType,
                                         const QString& noCode, const QString& noBy) {
    const QString kind = connection.kindKey();
    // Alone the number is a transaction of its own; inside the caller's it
    // goes (or stays) with the caller's work.
    Transaction transaction(connection);
    if (!transaction.began()) return failure(transaction.error().description);
    qint64 noNext = 0;
    // Two rounds at most: when another program adds the period's first row
    // between our look and our insert, the second look finds and locks it.
    for (int round = 0; round < 2; ++round) {
        const SqlArg now = sqlDate(currentDateTime());
        SqlArgs rowArgs;
        DbResult row =
            connection.executeBound(numberRowStatement(kind, noType, noCode, noBy, &rowArgs), rowArgs);
        if (!row.ok()) return failure(row.error().description);
        const bool found = row.next();
        if (!row.ok()) return failure(row.error().description);
        if (found) {
            const qint64 next = row.value(u"NoNext"_s).toLongLong();
            const QVariant rno = row.value(u"RNo"_s);
            row.close();
            SqlArgs args{sqlNumber(next + 1), now};
            QString where;
            if (rno.isValid() && !rno.isNull()) {
                where = u" Where RNo = ?"_s;
                args.append(sqlNumber(rno));
            } else {
                where = keyCondition(noType, noCode, noBy, &args);
            }
            const DbResult update =
                connection.executeBound(u"Update xxNO Set NoNext = ?, UpdDate = ?"_s + where, args);
            if (!update.ok()) return failure(update.error().description);
            noNext = next;
            break;
        }
        row.close();
        QString insert = u"Insert Into xxNO ( NoType, NoCode, NoBy, NoNext, FileDate, UpdDate ) Values ( "_s
                         u"?, ?, ?, 2, ?, ? )"_s;
        // A clash on PostgreSQL would spoil the caller's whole transaction.
        if (isPostgresKind(kind)) insert += u" ON CONFLICT DO NOTHING"_s;
        const DbResult added =
            connection.executeBound(insert, {sqlText(noType), sqlText(noCode), sqlText(noBy), now, now});
        if (!added.ok()) return failure(added.error().description);
        if (added.affectedRows() != 0) {
            noNext = 1;
            break;
        }
        if (round == 1) return failure(u"The number row of %1/%2 could not be taken."_s.arg(noCode, noBy));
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
    return numberFromTable(connection, u"getNoMDB"_s, QString(), noCode, noBy);
}

Expected<DrawnNumber> getNextNo(DbConnection& connection, const QString& noType, const QString& noCode,
                                const QString& noBy) {
    return numberFromTable(connection, u"getNextNo"_s, noType, noCode, noBy);
}

Expected<DrawnNumber> getNoNext(DbConnection& connection, const QString& noCode, const QString& noBy) {
    const QString label = u"getNoNext"_s;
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
    if (!connection.callProcedure(u"getNoNext"_s, {noCode, noBy}, 2, &outputs, &error))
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
        if (!drawn) drawn = drawn.error().by(u"basADODB_getXXNo"_s);
    }
    if (!drawn) {
        WriteAPLog(connection, u"BASADODB"_s, u"編號程序錯誤-"_s + u"NoCode:"_s + noCode + u"/NoBy:"_s + noBy,
                   QString());
    }
    return drawn;
}

} // namespace tcpsrv
