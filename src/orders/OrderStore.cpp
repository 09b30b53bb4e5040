/*
 * Stores one order request inside the caller's open transaction. store first locks the table: on
 * PostgreSQL the lock goes in one batch with the open-order lookup, on SQLOLED it is an
 * application lock, and other kinds take none here. It then either adds the request's amount to
 * the open order's header or draws a free table sequence and inserts a new header. The update
 * statements this yields go with the item inserts so they run first. StoredOrder is filled step by
 * step: rno, orderPID and tblSeq by the lookup or the new header, the item identities by
 * storeItems.
 */
#include "orders/OrderStore.h"

#include "base/Clock.h"
#include "db/DbConnection.h"
#include "db/DbDialect.h"
#include "db/Numbering.h"
#include "db/SqlArgs.h"
#include "db/SqlLiterals.h"
#include "orders/OrderSubmission.h"
#include "orders/fdORDERH.h"
#include "orders/fdORDERI.h"
#include "text/Blanks.h"
#include "text/NumericText.h"

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

// Numbers handed out by a healthy numbering never repeat; a routine that
// keeps giving taken numbers is broken, and the order is refused.
constexpr int kMostNumbersTried = 1000;

// The table as the lock names it: blanks trimmed, upper-cased.
QString lockedTableName(const QString& tblName) {
    // Trimming and upper-casing make " t1 " and "T1" name the same lock, both under the hash and
    // under sp_getapplock.
    return trimBlanks(tblName).toUpper();
}

} // namespace

qint32 tableLockKey(const QString& tblName) {
    // The FNV-1a offset basis; the per-byte step XORs the byte in before multiplying by the FNV
    // prime, and quint32 arithmetic wraps modulo 2^32.
    quint32 hash = 2166136261u;
    for (const char byte : lockedTableName(tblName).toUtf8()) {
        hash ^= static_cast<quint8>(byte);
        hash *= 16777619u;
    }
    // The lock statement casts its keys AS INTEGER, so hashes of 2^31 and above come out negative
    // here.
    return static_cast<qint32>(hash);
}

std::optional<BoundStatement> OrderStore::lockStatement(const QString& tblName) const {
    // Only PostgreSQL kinds get a statement that can join a batch; for every other kind the caller
    // falls back to lockTable.
    if (!isPostgresKind(db_.kindKey())) return std::nullopt;
    // Waits for the other server's transaction on the table; two that wait
    // for each other are found by the server (40P01), and the order writer
    // stores the loser's order again.
    return BoundStatement{u"SELECT pg_advisory_xact_lock(CAST(? AS INTEGER), CAST(? AS INTEGER))"_s,
                          {sqlNumber(kTableOrderLockKey), sqlNumber(tableLockKey(tblName))}};
}

Expected<void> OrderStore::lockTable(const QString& tblName) {
    const QString kind = db_.kindKey();
    // Only the SQLOLED kind takes an application lock; any other kind succeeds at once with no
    // lock.
    if (kind != u"SQLOLED") return {};
    // A refused lock (a deadlock victim, -3) is no error of the statement:
    // its result says so.
    DbResult locked = db_.execute(u"DECLARE @r INT; EXEC @r = sp_getapplock @Resource = "_s +
                                  QuotStr(u"tcpsrv-table:"_s + lockedTableName(tblName)) +
                                  u", @LockMode = 'Exclusive', @LockOwner = 'Transaction'; SELECT @r"_s);
    // ok() is checked after next(), so a failure that only shows while fetching the status row is
    // caught too.
    const bool answered = locked.next();
    if (!locked.ok()) return locked.error();
    // With no row the status is -999, which the negative check below refuses like a refused lock.
    const int status = answered ? locked.value(0).toInt() : -999;
    locked.close();
    // sp_getapplock gives 0 or 1 when the lock is granted and a negative number when it is not.
    if (status < 0)
        return OpError{ErrNo::Database,
                       u"the lock of table %1 was refused (%2)"_s.arg(lockedTableName(tblName)).arg(status)};
    return {};
}

// The lock comes before the lookup so that no other transaction can open an order on the table
// between the lookup and the new header's insert.
Expected<StoredOrder> OrderStore::store(const OrderSubmission& submission) {
    StoredOrder stored;
    const Expected<bool> found = lockAndFindOpenOrder(submission, stored);
    if (!found) return found.error();
    // Statements whose answer only says they worked go with the items.
    QList<BoundStatement> before;
    // With an open order, its header amount grows by this request's amount and no new sequence is
    // drawn.
    if (*found) {
        before.append({u"Update OrderH set  OrderAmt = orderamt + ? Where rno = ?"_s,
                       {sqlNumber(submission.header.amount), sqlNumber(stored.rno)}});
    } else if (Expected<void> opened = openNewOrder(submission, stored); !opened) {
        return opened.error();
    } else {
        // The table's count of orders; take-away and delivery tables may have no row.
        before.append({u"UPDATE TBLINFO SET SeqCount = SeqCount + 1 WHERE TblName = ?"_s,
                       {sqlText(submission.header.tblName)}});
    }
    // One time for the whole submission; each item record takes it as its OrderTime.
    stored.orderTime = currentDateTime().toString(u"HH:mm:ss"_s);
    // The header update or the TBLINFO count is handed over so that it runs ahead of the item
    // inserts, in the same batch on PostgreSQL.
    if (Expected<void> items = storeItems(submission, stored, before); !items) return items.error();
    return stored;
}

// The lock and the lookup go together where the lock is a statement whose
// answer says nothing (PostgreSQL).
Expected<bool> OrderStore::lockAndFindOpenOrder(const OrderSubmission& submission, StoredOrder& stored) {
    // Open means unbilled (BillTime empty) and with OPDate null or the business day; the business
    // date is bound twice. Ordering by tblseq descending makes the first row the highest sequence,
    // and only that row is read.
    const BoundStatement find{
        u"Select Rno , OrderPID ,TblSeq  From OrderH "_s
        u" Where ( opdate is null or opdate =  ?)"_s
        u"   And BillTime = '' "_s
        u"   And TblName = ?"_s
        u"   And OrderDate= ? order by tblseq desc "_s,
        {sqlDate(businessDate_), sqlText(submission.header.tblName), sqlDate(businessDate_)}};
    DbResult rows;
    if (const std::optional<BoundStatement> lock = lockStatement(submission.header.tblName)) {
        // answers[0] is the lock and answers[1] the lookup; a failed lock returns before the
        // lookup's rows are read.
        QList<DbResult> answers = db_.executeBatch({*lock, find});
        if (!answers[0].ok()) return answers[0].error();
        rows = answers[1];
    } else {
        if (Expected<void> locked = lockTable(submission.header.tblName); !locked) return locked.error();
        rows = db_.executeBound(find.sql, find.args);
    }
    // next() comes before ok() so that a fetch failure is reported rather than taken for "no open
    // order".
    const bool found = rows.next();
    if (!rows.ok()) return rows.error();
    if (found) {
        stored.rno = rows.value(0).toLongLong();
        stored.orderPID = rows.text(1);
        // TblSeq is read as text and turned into its numeric value.
        stored.tblSeq = static_cast<qint64>(numericValue(rows.text(2)));
        stored.newOrder = false;
    }
    rows.close();
    // When nothing is found, stored keeps its defaults (rno 0, newOrder false), and store then
    // opens a new order.
    return found;
}

// Draws numbers for the table's numbering code and business day until one gives an OrderPID unused
// that day. Example: table "A1" at area 3, table 5 gives code "0305"; a drawn 7 gives "A1-7", and
// if that PID exists the loop draws again.
Expected<void> OrderStore::freeSequence(const OrderSubmission& submission, StoredOrder& stored) {
    const QString code = tableNumberingCode(submission.header.areaNo, submission.header.tblNo);
    const QString noBy = businessDate_.toString(u"yyyyMMdd"_s);
    for (int tried = 0; tried < kMostNumbersTried; ++tried) {
        const Expected<DrawnNumber> drawn = getXXNo(db_, code, noBy);
        if (!drawn) return drawn.error();
        const QString pid = submission.header.tblName + QLatin1Char('-') + QString::number(drawn->number);
        DbResult taken = db_.executeBound(u"Select OrderPID From OrderH "_s
                                          u" WHERE OrderDate = ?"_s
                                          u"   AND OrderPID = ?"_s,
                                          {sqlDate(businessDate_), sqlText(pid)});
        const bool exists = taken.next();
        if (!taken.ok()) return taken.error();
        taken.close();
        if (!exists) {
            stored.tblSeq = drawn->number;
            stored.orderPID = pid;
            return {};
        }
    }
    // Reached only after kMostNumbersTried numbers in a row were all taken.
    return OpError{ErrNo::Database, u"no free table sequence for "_s + code};
}

Expected<void> OrderStore::openNewOrder(const OrderSubmission& submission, StoredOrder& stored) {
    // On failure stored is left as it was; on success it already holds the new tblSeq and
    // orderPID.
    if (Expected<void> sequence = freeSequence(submission, stored); !sequence) return sequence;
    const OrderHeaderFields& h = submission.header;
    fdORDERH header;
    // An empty OPDate is written as a Date column, which the writer turns into NULL, so the
    // lookup's "opdate is null" finds this order.
    header.OPDate = QVariant();
    header.OrderPID = stored.orderPID;
    header.OrderDate = businessDate_;
    header.AreaNo = h.areaNo;
    header.TblNo = h.tblNo;
    header.TblName = h.tblName;
    header.TblSeq = stored.tblSeq;
    header.OrderAmt = h.amount;
    // CheckNo and BillTime empty: BillTime = '' is what keeps the order open for the lookup.
    header.CheckNo = QString();
    header.BillTime = QString();
    header.CustTotal = h.custTotal;
    header.ServID = h.posID;
    header.UserID = h.userID;
    header.Remark = QString();
    header.POSID = h.posID;
    header.StoreID = storeID_;
    if (Expected<void> added = ADD_ORDERH(header, db_); !added) return added;
    // RNo was set by ADD_ORDERH from the new row's identity.
    stored.rno = header.RNo.toLongLong();
    stored.newOrder = true;
    return {};
}

Expected<void> OrderStore::storeItems(const OrderSubmission& submission, StoredOrder& stored,
                                      const QList<BoundStatement>& before) {
    fdORDERI item; // one record for all items: what a line does not set is the same for all
    item.OPDate = QVariant();
    item.OrderPID = stored.orderPID;
    item.OrderDate = businessDate_;
    item.OrderTime = stored.orderTime;
    item.TblSeq = stored.tblSeq;
    item.OrderUserID = submission.header.userID;
    item.KPMark = QString();
    item.RefCheckNo = QString();
    item.ServType = QString();
    item.KSMark = QString();
    QList<fdORDERI> items;
    items.reserve(submission.items.size());
    for (qsizetype i = 0; i < submission.items.size(); ++i) {
        const QString& record = submission.items[i];
        // A skipped record keeps its index, so ListNo leaves a gap: with record 1 blank, the items
        // get ListNo 1 and 3.
        if (isEmptyOrderRecord(record)) continue;
        // Non-empty records were checked by parseOrderSubmission to have at least kOrderItemFields
        // fields, so indexes 0 to 14 exist; extra fields are ignored.
        const QStringList f = record.split(QLatin1Char('\t'));
        item.TblName = f[0];
        item.TypeNo = f[1];
        item.ListNo = i + 1;
        item.ItemName = f[2];
        item.ItemType = f[3];
        item.Price = f[4];
        item.Qty = f[5];
        item.Amt = f[6];
        item.PriceType = f[7];
        item.PriceCap = f[8];
        item.KPort = f[9];
        item.POSID = f[10];
        item.DelMark = f[11];
        item.Remark = f[12];
        item.ItemCode = f[13];
        item.RefKPType = f[14];
        // QList::append copies the record, so overwriting item for the next line leaves this entry
        // as it is.
        items.append(item);
    }
    // The order's items go to the database together.
    if (Expected<void> added = ADD_ORDERIs(items, db_, before); !added) return added;
    // Each RNo is read back from the list passed to ADD_ORDERIs, in the order of the items.
    for (const fdORDERI& added : items) {
        stored.items.add(added.RNo.toLongLong());
        ++stored.itemsStored;
    }
    return {};
}

} // namespace tcpsrv
