/*
 * Tests the shop services on every engine that allDbEngines() yields: parameter and code lookups,
 * audit-log rows, the numbering routines, and stored-procedure calls. Each test seeds tables
 * through run() on the fixture's main connection and calls a service. It then checks the returned
 * value, the stored rows read back through scalar(), and the fixture's count of error records.
 * Some tests open more DbConnections on their own threads, where the order of steps decides the
 * outcome: one connection holds an uncommitted numbering row while the other waits on it.
 */
#include "db/AuditLog.h"
#include "db/CodeLookup.h"
#include "db/Numbering.h"
#include "db/Parameters.h"
#include "db/ShopDatabase.h"
#include "db/SqlLiterals.h"
#include "db/Transaction.h"
#include "support/ShopDbTest.h"

#include <QTest>
#include <QThread>

#include <memory>
#include <set>

namespace tcpsrv::test {
namespace {

using ShopServicesTest = ShopDbTest;

TEST_P(ShopServicesTest, ParametersMissingEmptyNullAndSet) {
    run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('StoreID', 'S01')"));
    run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('Empty', '')"));
    run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('Null', NULL)"));
    QString value = QStringLiteral("default");
    EXPECT_FALSE(getParamValue(mainConnection(), QStringLiteral("OPDATE"), value));
    EXPECT_EQ(value, QStringLiteral("default"));
    // An empty value returns false, yet it clears value to an empty QString, which a missing ID
    // does not do; value is therefore set back to "default" before the NULL case.
    EXPECT_FALSE(getParamValue(mainConnection(), QStringLiteral("Empty"), value));
    EXPECT_EQ(value, QString());
    value = QStringLiteral("default");
    EXPECT_FALSE(getParamValue(mainConnection(), QStringLiteral("Null"), value));
    EXPECT_EQ(value, QString());
    EXPECT_TRUE(getParamValue(mainConnection(), QStringLiteral("StoreID"), value));
    EXPECT_EQ(value, QStringLiteral("S01"));
    // An ID that carries quotes matches no row and leaves no error record behind.
    EXPECT_FALSE(getParamValue(mainConnection(), QStringLiteral("x' OR '1'='1"), value));
    EXPECT_EQ(errorRecords(), 0);
}

// Inside an order's scope the parameters are read once, and each answers as
// it does when read on its own: found, missing, empty, null.
TEST_P(ShopServicesTest, OrderParametersAnswerAsSingleReadsFromOneRead) {
    run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('StoreID', 'S01')"));
    run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('KPSortByType', '')"));
    run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('PrintOrderCopy', NULL)"));
    run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('Other', 'o1')"));
    // Pairs the returned flag with the resulting value, so that one == compares a whole lookup.
    struct Answer {
        bool found;
        QString value;
        bool operator==(const Answer&) const = default;
    };
    const auto ask = [&](const QString& id) {
        // Seeding "default" tells a missing ID, which leaves the value alone, apart from an empty
        // or NULL one, which clears it to an empty string.
        QString value = QStringLiteral("default");
        const bool found = getParamValue(mainConnection(), id, value);
        return Answer{found, value};
    };
    const QStringList ids{QStringLiteral("OPDATE"), QStringLiteral("StoreID"), QStringLiteral("KPSortByType"),
                          QStringLiteral("PrintOrderCopy"), QStringLiteral("Other")};
    // The answers read before any OrderParameters scope exists are the baseline that each read
    // inside the scope must match.
    QList<Answer> alone;
    for (const QString& id : ids)
        alone << ask(id);
    EXPECT_EQ(alone[0], (Answer{false, QStringLiteral("default")}));
    EXPECT_EQ(alone[1], (Answer{true, QStringLiteral("S01")}));

    // A second connection changes xxPARAM behind the scope, which lets the test see whether the
    // scope re-reads.
    DbConnection other;
    ASSERT_TRUE(other.open(connectionString()));
    {
        const OrderParameters parameters(mainConnection());
        for (qsizetype i = 0; i < ids.size(); ++i)
            EXPECT_EQ(ask(ids[i]), alone[i]) << ids[i].toStdString();
        // Changed meanwhile: the scope's parameters keep what was read,
        // on SQLite and PostgreSQL; one it does not hold is read again.
        ASSERT_TRUE(
            other.execute(QStringLiteral("UPDATE xxPARAM SET ParamValue = 'S02' WHERE ParamID = 'StoreID'"))
                .ok());
        ASSERT_TRUE(
            other.execute(QStringLiteral("UPDATE xxPARAM SET ParamValue = 'o2' WHERE ParamID = 'Other'"))
                .ok());
        // StoreID still gives S01 although the other connection stored S02, while Other gives the
        // new o2, so the scope serves StoreID from its one read and fetches Other from the
        // database.
        EXPECT_EQ(ask(QStringLiteral("StoreID")), (Answer{true, QStringLiteral("S01")}));
        EXPECT_EQ(ask(QStringLiteral("Other")), (Answer{true, QStringLiteral("o2")}));
    }
    // Once the scope has ended, StoreID is read again and gives the committed S02.
    EXPECT_EQ(ask(QStringLiteral("StoreID")), (Answer{true, QStringLiteral("S02")}));
    EXPECT_EQ(errorRecords(), 0);
}

// dscp is written only when the (CodeType, Code) pair exists; on a miss it keeps "before".
TEST_P(ShopServicesTest, CodeLookupFillsOnlyWhenFound) {
    run(QStringLiteral("INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('KPTYPE', 'K1', '熱炒')"));
    QString dscp = QStringLiteral("before");
    EXPECT_FALSE(getCodeDscp(mainConnection(), QStringLiteral("KPTYPE"), QStringLiteral("K9"), dscp));
    EXPECT_EQ(dscp, QStringLiteral("before"));
    EXPECT_TRUE(getCodeDscp(mainConnection(), QStringLiteral("KPTYPE"), QStringLiteral("K1"), dscp));
    EXPECT_EQ(dscp, QStringLiteral("熱炒"));
}

// Each lookup fails on its dropped table and writes exactly one error record that names it, two in
// all.
TEST_P(ShopServicesTest, LookupsOnAMissingTableWriteOneEntryEach) {
    run(QStringLiteral("DROP TABLE xxPARAM"));
    run(QStringLiteral("DROP TABLE xxCODE"));
    QString value;
    EXPECT_FALSE(getParamValue(mainConnection(), QStringLiteral("OPDATE"), value));
    EXPECT_FALSE(getCodeDscp(mainConnection(), QStringLiteral("KPTYPE"), QStringLiteral("K1"), value));
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("getParamValue")), 1);
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("getCodeDscp")), 1);
    EXPECT_EQ(errorRecords(), 2);
}

// User and workstation come from processSettings(), not from the arguments; the SELECT columns are
// checked by index, so index 2 (ProgID) goes unchecked here.
TEST_P(ShopServicesTest, AuditRowsCarryUserWorkstationAndServerTime) {
    processSettings().UserID = QStringLiteral("ADMIN");
    processSettings().ComputerName = QStringLiteral("POS1");
    WriteAPLog(mainConnection(), QStringLiteral("PRINT"), QStringLiteral("重印"), QStringLiteral("O'Neil"));
    WriteAPLog(mainConnection(), QStringLiteral("UPDDAT"), QStringLiteral("A"), QString(),
               QStringLiteral("note"));
    DbResult r = mainConnection().execute(QStringLiteral(
        "SELECT UserID, LoginWS, ProgID, ActionID, LogMsg, Remark, FileDate FROM xxAPLOG ORDER BY RNo"));
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.text(0), QStringLiteral("ADMIN"));
    EXPECT_EQ(r.text(1), QStringLiteral("POS1"));
    EXPECT_EQ(r.text(3), QStringLiteral("重印"));
    EXPECT_EQ(r.text(4), QStringLiteral("O'Neil"));
    // A Remark that is not passed is stored as NULL, not as an empty string.
    EXPECT_TRUE(r.isNull(5));
    EXPECT_TRUE(r.value(6).toDateTime().isValid());
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.text(5), QStringLiteral("note"));
    r.close();
    run(QStringLiteral("DROP TABLE xxAPLOG"));
    // With xxAPLOG gone, WriteAPLog returns nothing to check and leaves a single error record
    // naming itself.
    WriteAPLog(mainConnection(), QStringLiteral("P"), QStringLiteral("A"), QString());
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("WriteAPLog")), 1);
    EXPECT_EQ(errorRecords(), 1);
}

// Every way of numbering: the first number of a period is 1 and leaves 2.
TEST_P(ShopServicesTest, FirstNumberOfADayIsOneThenTwo) {
    const QString day = QStringLiteral("20240105");
    // The text is the day, a dash, and the number padded to three digits: day 20240105 with number
    // 1 gives "20240105-001".
    Expected<DrawnNumber> n = getXXNo(mainConnection(), QStringLiteral("0305"), day);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->number, 1);
    EXPECT_EQ(n->text, QStringLiteral("20240105-001"));
    // The xxNO row keeps the next number to hand out, so after drawing 1 it holds 2.
    EXPECT_EQ(scalar(QStringLiteral("SELECT NoNext FROM xxNO WHERE NoCode = '0305'")), QStringLiteral("2"));
    n = getXXNo(mainConnection(), QStringLiteral("0305"), day);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->number, 2);
    EXPECT_EQ(n->text, QStringLiteral("20240105-002"));

    // getNoMDB and getNoNext work on the same row for code O: the first draws 1 and the second
    // carries on at 2.
    n = getNoMDB(mainConnection(), QStringLiteral("O"), day);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->number, 1);
    n = getNoNext(mainConnection(), QStringLiteral("O"), day);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->number, 2);
    EXPECT_EQ(n->text, QStringLiteral("20240105-002"));

    // A number family keeps its own count for the same code.
    n = getNextNo(mainConnection(), QStringLiteral("KPLIST"), QStringLiteral("K"), day);
    // The first argument names a family, so code K counts separately under KPLIST (1, 2) and under
    // KPITEM (1).
    ASSERT_TRUE(n);
    EXPECT_EQ(n->number, 1);
    n = getNextNo(mainConnection(), QStringLiteral("KPLIST"), QStringLiteral("K"), day);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->number, 2);
    n = getNextNo(mainConnection(), QStringLiteral("KPITEM"), QStringLiteral("K"), day);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->number, 1);
    // The next day starts again.
    n = getXXNo(mainConnection(), QStringLiteral("0305"), QStringLiteral("20240106"));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->number, 1);
    EXPECT_EQ(errorRecords(), 0);
}

TEST_P(ShopServicesTest, NumberTextSwitchesFormAtOneThousand) {
    // NoType '' is the type that getXXNo's rows use; NoNext 999 puts the next draw just below the
    // change of form.
    run(QStringLiteral("INSERT INTO xxNO (NoType, NoCode, NoBy, NoNext) VALUES ('', 'O', '20240105', 999)"));
    Expected<DrawnNumber> n = getXXNo(mainConnection(), QStringLiteral("O"), QStringLiteral("20240105"));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->text, QStringLiteral("20240105-999"));
    n = getXXNo(mainConnection(), QStringLiteral("O"), QStringLiteral("20240105"));
    ASSERT_TRUE(n);
    // 999 gives "20240105-999" and 1000 gives "202401051000", both 12 characters: the four-digit
    // number takes the dash's place.
    EXPECT_EQ(n->text, QStringLiteral("202401051000"));
}

// The Transaction goes out of scope without commit, so its work is undone: the connection is no
// longer in a transaction and 0101 starts again at 1.
TEST_P(ShopServicesTest, NumbersTakenInsideATransactionGoWithIt) {
    {
        Transaction transaction(mainConnection());
        ASSERT_TRUE(transaction.began());
        ASSERT_TRUE(getXXNo(mainConnection(), QStringLiteral("0101"), QStringLiteral("20240105")));
        EXPECT_TRUE(mainConnection().inTransaction());
    }
    EXPECT_FALSE(mainConnection().inTransaction());
    const Expected<DrawnNumber> n =
        getXXNo(mainConnection(), QStringLiteral("0101"), QStringLiteral("20240105"));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->number, 1);
}

// The failure comes back under the routine's label for the boundary to
// write; the numbering writes only its audit row.
TEST_P(ShopServicesTest, AMissingRoutineLeavesOneAuditRowAndFails) {
    // Each engine is broken where it draws numbers: SQLite updates the xxNO table, and PostgreSQL
    // calls getnonext.
    if (GetParam() == DbEngine::SQLite)
        run(QStringLiteral("DROP TABLE xxNO"));
    else
        run(QStringLiteral("DROP FUNCTION getnonext(VARCHAR, VARCHAR)"));
    const Expected<DrawnNumber> n =
        getXXNo(mainConnection(), QStringLiteral("0305"), QStringLiteral("20240105"));
    ASSERT_FALSE(n);
    // SQLite numbers by the table update, PostgreSQL through getnonext.
    EXPECT_EQ(n.error().label, GetParam() == DbEngine::SQLite ? QStringLiteral("getNoMDB")
                                                              : QStringLiteral("basADODB_getXXNo"));
    // Whichever engine fails, the error number is ErrNo::Database.
    EXPECT_EQ(n.error().number, ErrNo::Database);
    EXPECT_FALSE(n.error().description.isEmpty());
    // Exactly one xxAPLOG row exists: ProgID BASADODB, an ActionID naming the code and day, and an
    // empty LogMsg.
    DbResult r = mainConnection().execute(QStringLiteral("SELECT ProgID, ActionID, LogMsg FROM xxAPLOG"));
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.text(0), QStringLiteral("BASADODB"));
    EXPECT_EQ(r.text(1), QStringLiteral("編號程序錯誤-NoCode:0305/NoBy:20240105"));
    EXPECT_EQ(r.text(2), QString());
    EXPECT_FALSE(r.next());
    // No error record is written; the failure is returned for the caller to record.
    EXPECT_EQ(errorRecords(), 0);
}

// The stored-procedure call SQL Server's getNoNext takes, tried through ODBC
// on a PostgreSQL function with the same inputs and outputs.
TEST_P(ShopServicesTest, ProcedureCallsReturnTheirOutputs) {
    // Output parameters are read only through the ODBC engine; other engines skip the test.
    if (GetParam() != DbEngine::PostgreSQLOdbc) GTEST_SKIP() << "output parameters are an ODBC feature";
    // getNoNextProc wraps getnonext and exposes its two columns as OUT parameters, the text first
    // and the number second.
    run(QStringLiteral(
        "CREATE FUNCTION getNoNextProc(NoCode VARCHAR, NoBy VARCHAR, OUT pNoStr VARCHAR, OUT pNoNext "
        "INTEGER) "
        "AS $$ SELECT g.pnonextstr, g.pnonext FROM getnonext(NoCode, NoBy) g $$ LANGUAGE sql"));
    QVariantList outputs;
    OpError error;
    // Two inputs and two outputs, returned in declaration order: "20240105-001", then 1.
    ASSERT_TRUE(mainConnection().callProcedure(QStringLiteral("getNoNextProc"),
                                               {QStringLiteral("O"), QStringLiteral("20240105")}, 2, &outputs,
                                               &error))
        << error.description.toStdString();
    ASSERT_EQ(outputs.size(), 2);
    EXPECT_EQ(outputs[0].toString(), QStringLiteral("20240105-001"));
    EXPECT_EQ(outputs[1].toInt(), 1);
    // An unknown procedure makes callProcedure return false.
    EXPECT_FALSE(mainConnection().callProcedure(
        QStringLiteral("NoSuchProc"), {QStringLiteral("O"), QStringLiteral("x")}, 2, &outputs, &error));
}

// Two programs numbering the same code at once, each on its own connection;
// on PostgreSQL one of them goes through the database-side function.
TEST_P(ShopServicesTest, ConcurrentConnectionsNeverShareANumber) {
    // Two threads draw 40 each; 80 distinct values running from 1 to 80 mean that no number was
    // repeated or skipped.
    constexpr int perThread = 40;
    const QString cs = connectionString();
    // On the PostgreSQL engines thread 1 calls getnonext directly while thread 0 updates the
    // table, so both paths must serialise on the same xxNO row.
    const bool mixRoutine = GetParam() != DbEngine::SQLite;
    // Each thread writes only its own slot of numbers and failures, and these are read only after
    // wait(), so they need no lock.
    std::vector<qint64> numbers[2];
    QString failures[2];
    auto worker = [&](int index) {
        DbConnection connection;
        OpError error;
        // A failure keeps its description and ends the thread early; the EXPECTs after the joins
        // report it.
        if (!connection.open(cs, &error)) {
            failures[index] = error.description;
            return;
        }
        for (int i = 0; i < perThread; ++i) {
            qint64 n = 0;
            if (mixRoutine && index == 1) {
                DbResult r = connection.execute(QStringLiteral("Select * From getnonext( 'O', '20240105' )"));
                if (!r.next()) {
                    failures[index] = r.error().description;
                    return;
                }
                n = r.value(QStringLiteral("pnonext")).toLongLong();
            } else {
                // The empty NoType, code O and day 20240105 select the same row that getnonext
                // uses.
                const Expected<qint64> taken = takeNumberByTableUpdate(
                    connection, QString(), QStringLiteral("O"), QStringLiteral("20240105"));
                if (!taken) {
                    failures[index] = taken.error().description;
                    return;
                }
                n = *taken;
            }
            numbers[index].push_back(n);
        }
    };
    // QThread::create runs worker with the given index; unique_ptr deletes each thread once it has
    // been joined.
    std::unique_ptr<QThread> threads[2] = {std::unique_ptr<QThread>(QThread::create(worker, 0)),
                                           std::unique_ptr<QThread>(QThread::create(worker, 1))};
    for (auto& t : threads)
        t->start();
    for (auto& t : threads)
        t->wait();
    EXPECT_TRUE(failures[0].isEmpty()) << failures[0].toStdString();
    EXPECT_TRUE(failures[1].isEmpty()) << failures[1].toStdString();
    std::set<qint64> all;
    for (const auto& list : numbers)
        all.insert(list.begin(), list.end());
    // Together with the smallest value 1 and the largest 80, a set size of 80 proves the drawn
    // numbers are exactly 1 to 80.
    EXPECT_EQ(all.size(), static_cast<size_t>(2 * perThread));
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), 2 * perThread);
}

// A getnonext of the installation's own that adds a period's first row
// without looking for one being added at that moment: the program that
// loses the race for the first row meets the key. Its order goes on with
// the next number, and its transaction with it.
TEST_P(ShopServicesTest, ALostRaceForTheFirstNumberRowIsAskedAgain) {
    if (GetParam() == DbEngine::SQLite) GTEST_SKIP() << "SQLite numbers by the table update";
    // The replacement locks an existing row with FOR UPDATE, but while another transaction's new
    // row is uncommitted it finds nothing and INSERTs the same key.
    run(QStringLiteral("DROP FUNCTION getnonext(VARCHAR, VARCHAR)"));
    run(QStringLiteral(
        "CREATE FUNCTION getnonext(pNoCode VARCHAR, pNoBy VARCHAR) "
        "RETURNS TABLE (pnonext INTEGER, pnonextstr VARCHAR) AS $$ "
        "DECLARE vNext INTEGER; BEGIN "
        "  SELECT x.NoNext INTO vNext FROM xxNO x WHERE x.NoType = '' AND x.NoCode = pNoCode "
        "     AND x.NoBy = pNoBy FOR UPDATE; "
        "  IF FOUND THEN UPDATE xxNO SET NoNext = vNext + 1 WHERE NoType = '' AND NoCode = pNoCode "
        "     AND NoBy = pNoBy; "
        "  ELSE vNext := 1; INSERT INTO xxNO (NoType, NoCode, NoBy, NoNext) VALUES ('', pNoCode, pNoBy, 2); "
        "  END IF; "
        "  pnonext := vNext; pnonextstr := pNoBy || '-' || lpad(vNext::text, 3, '0'); RETURN NEXT; "
        "END; $$ LANGUAGE plpgsql"));
    // This program adds the first row and holds it uncommitted.
    auto first = std::make_unique<Transaction>(mainConnection());
    // This transaction inserts the period's row with NoNext 2, returns 1, and keeps the row
    // uncommitted until the commit below.
    ASSERT_TRUE(first->began());
    const Expected<DrawnNumber> one =
        getXXNo(mainConnection(), QStringLiteral("0305"), QStringLiteral("20240105"));
    ASSERT_TRUE(one) << one.error().description.toStdString();
    EXPECT_EQ(one->number, 1);

    // The other program asks for the same code inside its order's transaction
    // and waits on the row being added.
    const QString cs = connectionString();
    // other starts as an error, so ASSERT_TRUE(other) fails if the thread never assigns it.
    Expected<DrawnNumber> other = OpError{};
    QString afterwards;
    // The other program draws a number inside its own transaction, then inserts into xxCODE and
    // commits; any failure text ends up in afterwards.
    std::unique_ptr<QThread> otherProgram(QThread::create([&] {
        DbConnection connection;
        OpError error;
        if (!connection.open(cs, &error)) {
            afterwards = error.description;
            return;
        }
        Transaction order(connection);
        other = getXXNo(connection, QStringLiteral("0305"), QStringLiteral("20240105"));
        const DbResult more =
            connection.execute(QStringLiteral("INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES "
                                              "('T', '1', 'the order goes on')"));
        if (!more.ok())
            afterwards = more.error().description;
        else if (Expected<void> committed = order.commit(); !committed)
            afterwards = committed.error().description;
    }));
    otherProgram->start();
    DbConnection watch;
    ASSERT_TRUE(watch.open(cs));
    // Waits up to 20 seconds until pg_stat_activity shows a lock wait on the call, so the first
    // commit lands only after the other program is blocked; otherwise it could run after the
    // commit and never race.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Its call is a prepared statement, shown as an EXECUTE.
            DbResult r = watch.execute(
                QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND "
                               "(query LIKE '%getnonext%' OR query LIKE 'EXECUTE %')"));
            return r.next() && r.value(0).toInt() > 0;
        },
        20000));
    // Committing releases the row, and the waiting INSERT meets the key; reset() destroys the
    // finished Transaction.
    ASSERT_TRUE(first->commit());
    first.reset();
    ASSERT_TRUE(otherProgram->wait(30000));
    ASSERT_TRUE(other) << other.error().description.toStdString();
    // The conflict is asked again and yields 2, the number after the committed first row.
    EXPECT_EQ(other->number, 2);
    // An empty afterwards means the xxCODE insert and the commit both succeeded after the key
    // conflict, in the same transaction.
    EXPECT_EQ(afterwards, QString());
    EXPECT_EQ(scalar(QStringLiteral("SELECT Dscp FROM xxCODE WHERE CodeType = 'T'")),
              QStringLiteral("the order goes on"));
    // The retried conflict leaves no audit row, unlike a real numbering failure.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM xxAPLOG")), QStringLiteral("0"));
}

// Runs each test once per engine from allDbEngines(), naming each instance with engineName.
INSTANTIATE_TEST_SUITE_P(Engines, ShopServicesTest, allDbEngines(), engineName);

} // namespace
} // namespace tcpsrv::test
