/*
 * Runs a real server process and talks to it over its terminal protocol to test the order commands
 * (ORDERB, RTNODR, UPDPOD, QRYODR and QSTORE) on SQLite and on PostgreSQL. The item and header
 * helpers build tab-separated records, and a request joins them with ';'. The OrderProtocol
 * fixture sets the ini ports and ServerId in SetUp. Tests write user settings before start(),
 * which logs in and seeds the business day, store and table A05. After that, a test sends commands
 * through submit or client.send and checks the database through rows, value and count, the printer
 * files through portFile, and the error log through errorRecords. holdShop opens a second database
 * connection whose open transaction makes the server wait, and tests release it with rollbackTrans
 * to let the queued work run.
 */
#include "base/UserSettings.h"
#include "db/DbConnection.h"
#include "printing/spool/InstalledPrinters.h"
#include "support/ServerProcess.h"
#include "support/ShopDbTest.h"
#include "text/Big5.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

// Separates the fields inside a record; ';' separates the records of a request.
const QChar kTab = QChar(9);
// start() writes this into xxPARAM as OPDATE, so stored dates are expected to begin with it, and
// the xxNO number rows for the day are keyed '20240105'.
const QString kDay = QStringLiteral("2024/01/05");

// One item record as a terminal sends it (fifteen fields).
QString item(const QString& tbl, const QString& name, const QString& price, const QString& qty,
             const QString& amt, const QString& kport, const QString& remark = QString()) {
    // Field positions that tests depend on: the table name is at 0, the item name at 2, then
    // price, quantity and amount at 4 to 6, the kport at 9 and the remark at 12. The kport (PK or
    // PB here) picks which ticket the item goes on.
    return QStringList{tbl,
                       QStringLiteral("1"),
                       name,
                       QStringLiteral("N"),
                       price,
                       qty,
                       amt,
                       QString(),
                       QStringLiteral("大"),
                       kport,
                       QStringLiteral("POS1"),
                       QString(),
                       remark,
                       QStringLiteral("C01"),
                       QStringLiteral("K1")}
        .join(kTab);
}

// The header record: area, table, name, guests, amount, user, terminal.
QString header(const QString& area, const QString& table, const QString& name, const QString& amount,
               const QString& guests = QStringLiteral("2")) {
    // The amount is at index 4 and the guest count at index 3. The first request's guest count
    // becomes ORDERH.CustTotal, while U1 and POS1 end up as UserID and ServID.
    return QStringList{area, table, name, guests, amount, QStringLiteral("U1"), QStringLiteral("POS1")}.join(
        kTab);
}

// The order commands against a running server on the demo SQLite shop and
// on PostgreSQL, with the raw printers mapped to files of the home.
class OrderProtocol : public ::testing::TestWithParam<const char*> {
protected:
    // The test parameter is the engine name given by INSTANTIATE_TEST_SUITE_P at the end of this
    // file.
    void SetUp() override {
        postgres = QLatin1String(GetParam()) == QLatin1String("PostgreSQL");
        if (postgres) {
            // Without TCPSRV_TEST_PG the PostgreSQL half of every test is skipped instead of
            // failing.
            if (qEnvironmentVariable("TCPSRV_TEST_PG").isEmpty()) GTEST_SKIP() << "TCPSRV_TEST_PG is not set";
            QString pg, why;
            // Makes a fresh shop database under this name and hands back its connection string in
            // pg, or the reason it failed in why.
            ASSERT_TRUE(freshPostgresShop(QStringLiteral("tcpsrv_orders_pg"), &pg, &why))
                << why.toStdString();
            // Both GCNT and GCNTMENU are pointed at the same fresh database, so the shop and the
            // menu data are read from one place.
            server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNT"), pg);
            server.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"), pg);
            shop = pg;
        } else {
            // The SQLite shop is the shop.db file in the server's home. holdShop uses the same
            // string to open its own connection to it.
            shop =
                QStringLiteral("Provider=SQLite;Data Source=") + server.home() + QStringLiteral("/shop.db");
        }
        // Each raw port prints into a file in the server's home. portFile builds the same path, so
        // a test can read back exactly the bytes that were printed.
        for (const char* port : {"LPT1", "LPT2", "COM1"})
            server.setIni(QStringLiteral("PORTS"), QLatin1String(port),
                          QStringLiteral("file://") + portFile(QLatin1String(port)));
        server.setIni(QStringLiteral("PARAM"), QStringLiteral("ServerId"), QStringLiteral("till-1"));
    }

    // Starts the server and sets the business day.
    void start() {
        // A fatal failure here ends only start(). The calling test checks nothing else, so it goes
        // on against a server that may not be running.
        ASSERT_TRUE(server.start()) << server.output().toStdString();
        ASSERT_TRUE(client.connectTo(server.port()));
        ASSERT_TRUE(client.login()) << server.errors().toStdString();
        // The rows are deleted first so that the inserts below cannot collide with rows the shop
        // already holds. PrintOrderCopy is removed and not put back.
        sql(QStringLiteral("DELETE FROM xxPARAM WHERE ParamID IN ('OPDATE', 'PrintOrderCopy', 'StoreID')"));
        sql(QStringLiteral(
            "INSERT INTO xxPARAM (ParamID, ParamName, ParamValue) VALUES ('StoreID', 's', 'S01')"));
        // OPDATE sets the business day that order dates and number rows use.
        sql(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamName, ParamValue) VALUES ('OPDATE', 'd', '") +
            kDay + QStringLiteral("')"));
        // Table A05 (area 3, table 5) starts with SeqCount 0, so its first order is A05-1 and
        // SeqCount becomes 1.
        sql(QStringLiteral(
            "INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblSeat, SeqCount) VALUES (3, 5, 'A05', 4, 0)"));
    }

    // The same path that SetUp maps the port to, for example <home>/LPT1.out.
    QString portFile(const QString& port) const {
        return server.home() + u'/' + port + QStringLiteral(".out");
    }

    // Writes into the user-settings ini under the server's config home, in group ZE3 and section
    // KP. PageOrderSlipOnlyAndPageKitchenTicket changes settings after start() and sees them take
    // effect on the next order.
    void setting(const QString& key, const QString& value) {
        UserSettings store(server.configHome() + QStringLiteral("/tcpsrv/user-settings.ini"));
        ASSERT_TRUE(store.save(QStringLiteral("ZE3"), QStringLiteral("KP"), key, value));
    }

    // Runs a statement through the server's own connection with the SERVER command. Any reply that
    // does not echo the command prefix counts as a failure, and the statement goes into the
    // message.
    void sql(const QString& statement) {
        const QString r = client.request(QStringLiteral("QV35SERVER00") + statement);
        ASSERT_TRUE(r.startsWith(QStringLiteral("QV35SERVER00")))
            << statement.toStdString() << ": " << r.toStdString();
    }

    // An item named BOOM fails its insert, and with it the order.
    void refuseItemsNamedBoom() {
        // PostgreSQL refuses BOOM with a CHECK constraint and SQLite with a trigger that aborts.
        // Either way the ORDERI insert fails, so a test can make one order fail on purpose.
        sql(postgres
                ? QStringLiteral("ALTER TABLE ORDERI ADD CONSTRAINT no_boom CHECK (ItemName <> 'BOOM')")
                : QStringLiteral("CREATE TRIGGER no_boom BEFORE INSERT ON ORDERI WHEN NEW.ItemName = 'BOOM' "
                                 "BEGIN SELECT RAISE(ABORT, 'no boom'); END"));
    }

    // The rows of a query, each its values joined by tabs.
    QStringList rows(const QString& query) {
        // A successful SELECT reply starts with this 18-character prefix. The rest is split on ';'
        // into pieces.
        const QString r = client.request(QStringLiteral("QV35SELECT00") + query);
        EXPECT_TRUE(r.startsWith(QStringLiteral("QV35SELECT00000000")))
            << query.toStdString() << ": " << r.toStdString();
        // The piece before the first ';' and the last piece are dropped. For example, "X;a;b;"
        // splits into X, a, b and an empty piece, which leaves rows a and b.
        QStringList parts = r.mid(18).split(u';');
        // With fewer than two pieces there is no row, and the result is empty.
        if (parts.size() < 2) return {};
        return parts.mid(1, parts.size() - 2);
    }
    // QStringList::value gives an empty string when there is no row, so a missing value compares
    // as "".
    QString value(const QString& query) { return rows(query).value(0); }
    // The column is aliased as n. An empty or non-numeric value turns into 0 through toInt.
    int count(const QString& table, const QString& where = QStringLiteral("1 = 1")) {
        return value(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table + QStringLiteral(" WHERE ") + where)
            .toInt();
    }

    // Sends a command and gives every message it answers with: an echo sent
    // after it marks the end, since replies keep the order of the requests.
    QStringList submit(const QString& command, const QString& data) {
        // The command code is framed between QV35 and 00, for example QV35ORDERB00 followed by the
        // records.
        client.send(QStringLiteral("QV35") + command + QStringLiteral("00") + data);
        return drain();
    }
    // Sends an echo after the command and reads until the echo's reply comes back. Replies keep
    // the order of the requests, so everything read before the echo belongs to the command.
    QStringList drain(Client& pad) {
        pad.send(QStringLiteral("QV35ECHOSV00"));
        QStringList replies;
        for (;;) {
            // Waits up to 10 s for each read. An empty read means nothing came in time, so the
            // test records a failure and returns the replies gathered so far.
            const QByteArray bytes = pad.readReply(10000);
            if (bytes.isEmpty()) {
                ADD_FAILURE() << "no reply after " << replies.join(u'|').toStdString();
                return replies;
            }
            // One read can carry several messages, each ending in ETX (0x03). Splitting on it
            // leaves an empty piece after the last message, and that piece is skipped.
            for (const QByteArray& message : bytes.split('\x03')) {
                if (message.isEmpty()) continue;
                // Messages arrive Big5-encoded and are decoded before they are compared with the
                // expected QStrings.
                const QString text = fromBig5(message);
                if (text.startsWith(QStringLiteral("QV35ECHOSV"))) return replies;
                replies << text;
            }
        }
    }

    // Drains the fixture's main terminal.
    QStringList drain() { return drain(client); }

    // A connection of the test's own to the shop database, in a transaction
    // that holds the lock the server's next write (or, on PostgreSQL, its
    // next read of the parameters) waits for, until it is rolled back.
    std::unique_ptr<DbConnection> holdShop() {
        // A separate connection, so its open transaction blocks the server's own connection until
        // the caller calls rollbackTrans.
        auto holder = std::make_unique<DbConnection>();
        OpError error;
        EXPECT_TRUE(holder->open(shop, &error)) << error.description.toStdString();
        EXPECT_TRUE(holder->beginTrans(&error)) << error.description.toStdString();
        // On PostgreSQL an ACCESS EXCLUSIVE lock on xxPARAM blocks plain reads too, so the
        // server's very next read of its parameters waits.
        if (postgres)
            EXPECT_TRUE(holder->execute(QStringLiteral("LOCK TABLE xxPARAM IN ACCESS EXCLUSIVE MODE")).ok());
        // Ownership passes to the test. The lock lasts as long as the transaction does.
        return holder;
    }

    // A further terminal, logged in.
    std::unique_ptr<Client> pad() {
        // Each pad is a separate terminal connection that is logged in, so its replies and its
        // place in the queue are its own.
        auto other = std::make_unique<Client>();
        EXPECT_TRUE(other->connectTo(server.port()));
        EXPECT_TRUE(other->login());
        return other;
    }

    // Counts entries in tcpsrv.ERR by counting a Big5 marker that each entry carries once, so the
    // count grows by one for each logged failure.
    int errorRecords() {
        return static_cast<int>(
            server.homeFile(QStringLiteral("tcpsrv.ERR")).count(toBig5(QStringLiteral("**記錄時間"))));
    }
    // Decodes the whole log and counts entries labelled with the routine name in parentheses, such
    // as (ADD_ORDERI).
    int errorRecordsNaming(const QString& label) {
        return static_cast<int>(fromBig5(server.homeFile(QStringLiteral("tcpsrv.ERR")))
                                    .count(QStringLiteral("處理程序: (") + label + u')'));
    }

    // Set from the test parameter. It picks the engine-specific SQL in the helpers and the extra
    // steps in some tests.
    bool postgres = false;
    QString shop; // the shop database's connection string
    // Owns the server's home directory, its ini and its process. The ini entries must be set
    // before start().
    ServerProcess server;
    // The fixture's main terminal, which start() connects and logs in.
    Client client;
};

// An accepted ORDERB is answered with this one message before the order is stored.
const QString kOrderAck = QStringLiteral("QV35SELECT00000000");
// Sent after kOrderAck when the order then fails to be stored, so a failed order gets two replies.
const QString kOrderFailed = QStringLiteral("QV35ORDERB12000000");

// One table's orders over a day: open, add, bill, reopen, plus a take-away number that is passed
// over.
TEST_P(OrderProtocol, OrdersOpenAddToAndRenumberTheTablesOrder) {
    start();
    const QString first = header(QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("A05"),
                                 QStringLiteral("240"), QStringLiteral("4")) +
                          u';' +
                          item(QStringLiteral("A05"), QStringLiteral("牛肉麵"), QStringLiteral("120"),
                               QStringLiteral("2"), QStringLiteral("240"), QStringLiteral("PK"));
    // A stored order gets only the acknowledgement. The echo ends the drain, so a later failure
    // message would show up here.
    EXPECT_EQ(submit(QStringLiteral("ORDERB"), first), QStringList{kOrderAck});
    EXPECT_EQ(
        rows(QStringLiteral(
            "SELECT OrderPID, TblSeq, OrderAmt, CustTotal, StoreID, UserID, ServID, BillTime FROM ORDERH")),
        QStringList{QStringLiteral("A05-1\t1\t240\t4\tS01\tU1\tPOS1\t")});
    // The number row's key is the two-digit area and table (area 3, table 5 give '0305') together
    // with the business day. Drawing number 1 leaves NoNext at 2.
    EXPECT_EQ(value(QStringLiteral("SELECT NoNext FROM xxNO WHERE NoCode = '0305' AND NoBy = '20240105'")),
              QStringLiteral("2"));
    EXPECT_EQ(value(QStringLiteral("SELECT SeqCount FROM TBLINFO WHERE TblName = 'A05'")),
              QStringLiteral("1"));

    // A second request adds to the open order; the table is not counted again.
    const QString second = header(QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("A05"),
                                  QStringLiteral("60"), QStringLiteral("9")) +
                           u';' +
                           item(QStringLiteral("A05"), QStringLiteral("紅茶"), QStringLiteral("30"),
                                QStringLiteral("2"), QStringLiteral("60"), QStringLiteral("PB"));
    // The second request's header has amount 60 and guest count 9.
    EXPECT_EQ(submit(QStringLiteral("ORDERB"), second), QStringList{kOrderAck});
    // Only the amount adds up (240 + 60 = 300). CustTotal keeps the first request's 4.
    EXPECT_EQ(rows(QStringLiteral("SELECT OrderPID, OrderAmt, CustTotal FROM ORDERH")),
              QStringList{QStringLiteral("A05-1\t300\t4")});
    // Each request numbers its own items from 1, so both rows have ListNo 1.
    EXPECT_EQ(
        rows(QStringLiteral(
            "SELECT OrderPID, TblSeq, ListNo, ItemName, OrderUserID FROM ORDERI ORDER BY RNo")),
        (QStringList{QStringLiteral("A05-1\t1\t1\t牛肉麵\tU1"), QStringLiteral("A05-1\t1\t1\t紅茶\tU1")}));
    // The dates are stored with a time part, so only the start is compared.
    EXPECT_TRUE(value(QStringLiteral("SELECT MIN(OrderDate) FROM ORDERI")).startsWith(kDay));
    EXPECT_EQ(value(QStringLiteral("SELECT SeqCount FROM TBLINFO WHERE TblName = 'A05'")),
              QStringLiteral("1"));

    // Billed, the table's next request opens A05-2.
    sql(QStringLiteral("UPDATE ORDERH SET BillTime = '12:00', CheckNo = 'C1'"));
    // Setting BillTime and CheckNo closes A05-1, so the same request now opens A05-2 and SeqCount
    // goes to 2.
    EXPECT_EQ(submit(QStringLiteral("ORDERB"), first), QStringList{kOrderAck});
    EXPECT_EQ(value(QStringLiteral("SELECT OrderAmt FROM ORDERH WHERE OrderPID = 'A05-2'")),
              QStringLiteral("240"));
    EXPECT_EQ(value(QStringLiteral("SELECT SeqCount FROM TBLINFO WHERE TblName = 'A05'")),
              QStringLiteral("2"));

    // A number whose order already exists that day is passed over; a table
    // without a TBLINFO row (take-away) is no error.
    sql(QStringLiteral("INSERT INTO ORDERH (OrderPID, OrderDate, TblName, BillTime, CheckNo) VALUES "
                       "('外帶9-1', '2024/01/05 00:00:00', 'elsewhere', '', '')"));
    // Area 90 and table 9 use number row '9009'. Number 1 is drawn first, but 外帶9-1 already exists
    // that day, so the order takes number 2.
    EXPECT_EQ(submit(QStringLiteral("ORDERB"), header(QStringLiteral("90"), QStringLiteral("9"),
                                                      QStringLiteral("外帶9"), QStringLiteral("0"))),
              QStringList{kOrderAck});
    EXPECT_EQ(value(QStringLiteral("SELECT TblSeq FROM ORDERH WHERE TblName = '外帶9'")),
              QStringLiteral("2"));
    // Two numbers were drawn (1, which was skipped, then 2), so NoNext is 3.
    EXPECT_EQ(value(QStringLiteral("SELECT NoNext FROM xxNO WHERE NoCode = '9009'")), QStringLiteral("3"));
    EXPECT_EQ(count(QStringLiteral("ORDERI"), QStringLiteral("TblName = '外帶9'")),
              0); // a header-only request
    // Neither the skipped number nor the missing TBLINFO row writes an error entry.
    EXPECT_EQ(errorRecords(), 0);
}

// Empty or blank records still advance ListNo. A record made only of tabs is parsed as an item.
TEST_P(OrderProtocol, EmptyRecordsUseUpTheirListPosition) {
    start();
    // The records are: item a, an empty record, two blanks, fourteen tabs, item b, and an empty
    // piece after the final ';'. They take positions 1 to 5 in that order.
    const QString data =
        header(QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("A05"), QStringLiteral("150")) +
        u';' +
        item(QStringLiteral("A05"), QStringLiteral("a"), QStringLiteral("50"), QStringLiteral("1"),
             QStringLiteral("50"), QStringLiteral("PK")) +
        QStringLiteral(";;  ;") +
        // Fourteen tabs are fifteen empty fields: an item, not an empty record.
        QString(14, kTab) + u';' +
        item(QStringLiteral("A05"), QStringLiteral("b"), QStringLiteral(""), QStringLiteral("1"),
             QStringLiteral("100"), QStringLiteral("PK")) +
        u';';
    // Item b has an empty price, and it is stored as 0.
    EXPECT_EQ(submit(QStringLiteral("ORDERB"), data), QStringList{kOrderAck});
    // a is 1. The empty record (2) and the blanks (3) leave no row. The tab record (4) is stored
    // with no name and price 0, and b is 5.
    EXPECT_EQ(rows(QStringLiteral("SELECT ListNo, ItemName, Price FROM ORDERI ORDER BY ListNo")),
              (QStringList{QStringLiteral("1\ta\t50"), QStringLiteral("4\t\t0"), QStringLiteral("5\tb\t0")}));
}

// Any malformed record or failing insert must undo the whole request: its rows, its numbers and
// its print jobs.
TEST_P(OrderProtocol, BadRequestLeavesNothingNotEvenAPrintJob) {
    // With an order slip on LPT2 and a kitchen list on LPT1, each stored order queues two print
    // jobs.
    setting(QStringLiteral("PrintOrder"), QStringLiteral("LPT2"));
    setting(QStringLiteral("KPrinterType"), QStringLiteral("LPT1"));
    setting(QStringLiteral("KPrintList"), QStringLiteral("Y"));
    start();
    refuseItemsNamedBoom();
    // A header for table BAD fails its ORDERH insert. This gives the failing-header case below.
    sql(postgres ? QStringLiteral("ALTER TABLE ORDERH ADD CONSTRAINT no_bad CHECK (TblName <> 'BAD')")
                 : QStringLiteral("CREATE TRIGGER no_bad BEFORE INSERT ON ORDERH WHEN NEW.TblName = 'BAD' "
                                  "BEGIN SELECT RAISE(ABORT, 'no bad'); END"));
    const QString good = item(QStringLiteral("A05"), QStringLiteral("牛肉麵"), QStringLiteral("120"),
                              QStringLiteral("1"), QStringLiteral("120"), QStringLiteral("PK"));
    const QString a05 =
        header(QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("A05"), QStringLiteral("120"));
    // An open order that a failed request must leave as it was.
    ASSERT_EQ(submit(QStringLiteral("ORDERB"), a05 + u';' + good), QStringList{kOrderAck});
    const int jobs = count(QStringLiteral("PRINTJOB"));
    ASSERT_EQ(jobs, 2); // the order slip and the kitchen ticket
    // The one error entry of each is under the routine that failed: the
    // order's own, or the record writer's.
    const struct {
        const char* what;
        QString data;
        QString label;
    } cases[] = {
        {"header of six fields", QStringLiteral("3\t6\tA06\t2\t100\tU1;") + good,
         QStringLiteral("fmTCPSrv_MsgOrdreB")},
        {"item of fourteen fields", a05 + u';' + good + u';' + good.section(kTab, 0, 13),
         QStringLiteral("fmTCPSrv_MsgOrdreB")},
        // Tabs are no blanks: a record of three tabs is an item of four fields.
        {"item of three tabs", a05 + u';' + good + u';' + QString(3, kTab),
         QStringLiteral("fmTCPSrv_MsgOrdreB")},
        {"failing item insert",
         a05 + u';' + good + u';' +
             item(QStringLiteral("A05"), QStringLiteral("BOOM"), QStringLiteral("1"), QStringLiteral("1"),
                  QStringLiteral("1"), QStringLiteral("PK")) +
             u';' + good,
         QStringLiteral("ADD_ORDERI")},
        {"failing header insert",
         header(QStringLiteral("3"), QStringLiteral("6"), QStringLiteral("BAD"), QStringLiteral("10")) +
             u';' + good,
         QStringLiteral("ADD_ORDERH")},
    };
    for (const auto& c : cases) {
        const int errorsBefore = errorRecords();
        const int labelledBefore = errorRecordsNaming(c.label);
        // Each bad request is first acknowledged and then reported as failed.
        EXPECT_EQ(submit(QStringLiteral("ORDERB"), c.data), (QStringList{kOrderAck, kOrderFailed})) << c.what;
        // The open order keeps amount 120, even though three of the cases add to A05.
        EXPECT_EQ(rows(QStringLiteral("SELECT OrderPID, OrderAmt FROM ORDERH")),
                  QStringList{QStringLiteral("A05-1\t120")})
            << c.what;
        EXPECT_EQ(count(QStringLiteral("ORDERI")), 1) << c.what;
        // The ticket is composed before its order's failure is known, but no print job is left
        // behind.
        EXPECT_EQ(count(QStringLiteral("PRINTJOB")), jobs) << c.what;
        // Every case leaves SeqCount at 1, including "header of six fields", which names a new
        // table A06.
        EXPECT_EQ(value(QStringLiteral("SELECT SeqCount FROM TBLINFO WHERE TblName = 'A05'")),
                  QStringLiteral("1"))
            << c.what;
        // Exactly one new error entry for each case, under the label checked just below.
        EXPECT_EQ(errorRecords(), errorsBefore + 1) << c.what;
        EXPECT_EQ(errorRecordsNaming(c.label), labelledBefore + 1) << c.what;
    }
}

// With only the bar printer set to print items, the PK item gets no mark and no ticket.
TEST_P(OrderProtocol, RawBarTicketOnlyMarksTheBarItems) {
    setting(QStringLiteral("BPrinterType"), QStringLiteral("LPT1"));
    setting(QStringLiteral("BPrintItem"), QStringLiteral("Y"));
    start();
    const QString data =
        header(QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("A05"), QStringLiteral("150")) +
        u';' +
        item(QStringLiteral("A05"), QStringLiteral("炒飯"), QStringLiteral("90"), QStringLiteral("1"),
             QStringLiteral("90"), QStringLiteral("PK")) +
        u';' +
        item(QStringLiteral("A05"), QStringLiteral("珍奶"), QStringLiteral("60"), QStringLiteral("1"),
             QStringLiteral("60"), QStringLiteral("PB"));
    EXPECT_EQ(submit(QStringLiteral("ORDERB"), data), QStringList{kOrderAck});
    // Only the PB item carries a ticket number, and it starts at 0001 for the day.
    EXPECT_EQ(rows(QStringLiteral("SELECT KPort, KPMark FROM ORDERI ORDER BY ListNo")),
              (QStringList{QStringLiteral("PK\t"), QStringLiteral("PB\t0001")}));
    EXPECT_EQ(rows(QStringLiteral("SELECT Printer, Kind, KPort FROM PRINTJOB")),
              QStringList{QStringLiteral("LPT1\tKPort\tPB")});
    // The job is queued when the order is stored and printed later, so the test waits up to 20 s
    // for JobState 'done' before reading the port file.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return count(QStringLiteral("PRINTJOB"), QStringLiteral("JobState = 'done'")) == 1; }, 20000));
    QFile printed(portFile(QStringLiteral("LPT1")));
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    const QByteArray bytes = printed.readAll();
    // The dish names are compared as Big5 bytes, which is how the raw ticket is printed.
    EXPECT_TRUE(bytes.contains(toBig5(QStringLiteral("珍奶")))) << bytes.toHex().toStdString();
    EXPECT_FALSE(bytes.contains(toBig5(QStringLiteral("炒飯"))));
}

// A page printer gets a document marked PAGE: in PRINTJOB, in place of raw bytes.
TEST_P(OrderProtocol, PageOrderSlipOnlyAndPageKitchenTicket) {
    // Page documents go to an installed page printer (the CUPS PDF queue).
    const QStringList printers = installedPagePrinters();
    if (printers.isEmpty()) GTEST_SKIP() << "no page printer is installed (start CUPS with its PDF queue)";
    // Prefers the queue named PDF and otherwise takes the first installed one.
    const QString pdf = printers.contains(QStringLiteral("PDF")) ? QStringLiteral("PDF") : printers.first();
    // PrintOrder names a printer model while OPrinter names the queue, so the order slip goes to
    // the page queue.
    setting(QStringLiteral("PrintOrder"), QStringLiteral("TM-88II"));
    setting(QStringLiteral("OPrinter"), pdf);
    start();
    const QString data =
        header(QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("A05"), QStringLiteral("90")) + u';' +
        item(QStringLiteral("A05"), QStringLiteral("炒飯"), QStringLiteral("90"), QStringLiteral("1"),
             QStringLiteral("90"), QStringLiteral("PK"));
    EXPECT_EQ(submit(QStringLiteral("ORDERB"), data), QStringList{kOrderAck});
    const QStringList jobs = rows(QStringLiteral("SELECT Printer, Kind, OrderPID, Document FROM PRINTJOB"));
    // If the job is missing, the server's error log is shown with the failure.
    ASSERT_EQ(jobs.size(), 1) << fromBig5(server.homeFile(QStringLiteral("tcpsrv.ERR"))).toStdString();
    // The job's first three fields: the printer, the Kind Order and the order's OrderPID.
    EXPECT_EQ(jobs[0].section(kTab, 0, 2), pdf + QStringLiteral("\tOrder\tA05-1"));
    EXPECT_TRUE(jobs[0].section(kTab, 3).startsWith(QStringLiteral("PAGE:")));
    // No kitchen ticket is printed, so the item gets no KPMark.
    EXPECT_EQ(value(QStringLiteral("SELECT KPMark FROM ORDERI")), QString());

    // The page kitchen ticket numbers the items.
    setting(QStringLiteral("PrintOrder"), QString());
    setting(QStringLiteral("KPrinterType"), QStringLiteral("EPSONTM"));
    setting(QStringLiteral("KPrinter"), pdf);
    setting(QStringLiteral("KPrintList"), QStringLiteral("Y"));
    EXPECT_EQ(
        submit(QStringLiteral("ORDERB"),
               header(QStringLiteral("3"), QStringLiteral("6"), QStringLiteral("A06"), QStringLiteral("90")) +
                   u';' +
                   item(QStringLiteral("A06"), QStringLiteral("炒飯"), QStringLiteral("90"),
                        QStringLiteral("1"), QStringLiteral("90"), QStringLiteral("PK"))),
        QStringList{kOrderAck});
    // The page kitchen ticket takes number 0001.
    EXPECT_EQ(value(QStringLiteral("SELECT KPMark FROM ORDERI WHERE TblName = 'A06'")),
              QStringLiteral("0001"));
    // A06-1 gets one job, the kitchen ticket, since the slip is now off.
    EXPECT_EQ(count(QStringLiteral("PRINTJOB"), QStringLiteral("OrderPID = 'A06-1'")), 1);
}

// Two orders for one table arrive within one second and get separate ticket numbers and separate
// documents.
TEST_P(OrderProtocol, TwoRequestsInOneSecondPrintTwoTicketsEachWithItsOwnItems) {
    // The kitchen prints raw, the bar on a page printer when one is installed.
    const QStringList printers = installedPagePrinters();
    // An empty name means no page printer. The bar then falls back to raw LPT2, which has no page
    // queue.
    const QString pagePrinter =
        printers.contains(QStringLiteral("PDF")) ? QStringLiteral("PDF") : printers.value(0);
    setting(QStringLiteral("KPrinterType"), QStringLiteral("LPT1"));
    setting(QStringLiteral("KPrintList"), QStringLiteral("Y"));
    setting(QStringLiteral("BPrinterType"),
            pagePrinter.isEmpty() ? QStringLiteral("LPT2") : QStringLiteral("EPSONTM"));
    setting(QStringLiteral("BPrinter"), pagePrinter);
    setting(QStringLiteral("BPrintList"), QStringLiteral("Y"));
    setting(QStringLiteral("PrintOrder"), QStringLiteral("COM1"));
    start();
    // The two requests must fall in one second of the server's clock; a pair
    // that straddles a second is tried again on the next table.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const QString name = QStringLiteral("T%1").arg(attempt);
        const auto request = [&](const QString& dish, const QString& drink) {
            return header(QStringLiteral("5"), QString::number(attempt), name, QStringLiteral("20")) + u';' +
                   item(name, dish, QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("10"),
                        QStringLiteral("PK")) +
                   u';' +
                   item(name, drink, QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("10"),
                        QStringLiteral("PB"));
        };
        // Both requests are sent before any reply is read, so the server gets them back to back.
        client.send(QStringLiteral("QV35ORDERB00") + request(QStringLiteral("炒飯"), QStringLiteral("珍奶")));
        client.send(QStringLiteral("QV35ORDERB00") + request(QStringLiteral("湯麵"), QStringLiteral("紅茶")));
        ASSERT_EQ(drain(), (QStringList{kOrderAck, kOrderAck}));
        const QStringList items =
            rows(QStringLiteral("SELECT OrderTime, KPMark FROM ORDERI WHERE TblName = '") + name +
                 QStringLiteral("' ORDER BY RNo"));
        ASSERT_EQ(items.size(), 4);
        // The first request's first item is compared with the second request's last item by
        // OrderTime. If they differ, the pair straddled a second and the next table is tried.
        if (items[0].section(kTab, 0, 0) != items[3].section(kTab, 0, 0)) continue;

        // Each request's items carry the number of its own ticket, kitchen
        // and bar alike: two new tickets, numbered one after the other.
        const auto mark = [&](int row) { return items[row].section(kTab, 1); };
        for (int row : {0, 1}) {
            ASSERT_FALSE(mark(row).isEmpty()) << row;
            // The second request's mark is one higher, padded to four digits. For example, 0001 is
            // followed by 0002.
            EXPECT_EQ(mark(row + 2), QStringLiteral("%1").arg(mark(row).toInt() + 1, 4, 10, QLatin1Char('0')))
                << row;
        }
        // Print jobs in JobID order interleave kitchen and bar: first request PK and PB, then
        // second request PK and PB, each with its item's mark.
        EXPECT_EQ(rows(QStringLiteral("SELECT KPort, TicketMark FROM PRINTJOB WHERE OrderPID = '") + name +
                       QStringLiteral("-1' AND KPort <> '' ORDER BY JobID")),
                  (QStringList{QStringLiteral("PK\t") + mark(0), QStringLiteral("PB\t") + mark(1),
                               QStringLiteral("PK\t") + mark(2), QStringLiteral("PB\t") + mark(3)}));

        // The raw kitchen tickets and order slips show only their request's items.
        const auto documents = [&](const QString& kind) {
            // Decodes the base64 Document column of each matching job. Jobs on LPT2 are left out.
            QList<QByteArray> bytes;
            for (const QString& text :
                 rows(QStringLiteral("SELECT Document FROM PRINTJOB WHERE OrderPID = '") + name +
                      QStringLiteral("-1' AND Kind = '") + kind +
                      QStringLiteral("' AND Printer <> 'LPT2' ORDER BY JobID")))
                bytes << QByteArray::fromBase64(text.toLatin1());
            return bytes;
        };
        const QList<QByteArray> tickets = documents(QStringLiteral("KPort"));
        ASSERT_EQ(tickets.size(), 2);
        const QList<QByteArray> slips = documents(QStringLiteral("Order"));
        ASSERT_EQ(slips.size(), 2);
        const struct {
            QString own;
            QString other;
            QString ticket;
        } expected[] = {
            {QStringLiteral("炒飯"), QStringLiteral("湯麵"), QStringLiteral("PK出菜單-") + mark(0)},
            {QStringLiteral("湯麵"), QStringLiteral("炒飯"), QStringLiteral("PK出菜單-") + mark(2)}};
        for (int i : {0, 1}) {
            EXPECT_TRUE(tickets[i].contains(toBig5(expected[i].ticket))) << i;
            EXPECT_TRUE(tickets[i].contains(toBig5(expected[i].own))) << i;
            EXPECT_FALSE(tickets[i].contains(toBig5(expected[i].other))) << i;
            // The 補印單 text must not appear on a new ticket.
            EXPECT_FALSE(tickets[i].contains(toBig5(QStringLiteral("補印單")))) << i;
            EXPECT_TRUE(slips[i].contains(toBig5(expected[i].own))) << i;
            EXPECT_FALSE(slips[i].contains(toBig5(expected[i].other))) << i;
        }
        EXPECT_EQ(errorRecords(), 0) << fromBig5(server.homeFile(QStringLiteral("tcpsrv.ERR"))).toStdString();
        // One attempt that fell within a second is enough, so the test ends here.
        return;
    }
    FAIL() << "no two requests fell in one second";
}

// A return stored in the same second as its order still takes its own ticket number.
TEST_P(OrderProtocol, AReturnInTheSecondOfItsOrderIsANewTicketOfItsOwn) {
    setting(QStringLiteral("KPrinterType"), QStringLiteral("LPT1"));
    setting(QStringLiteral("KPrintList"), QStringLiteral("Y"));
    setting(QStringLiteral("PrintOrder"), QStringLiteral("LPT1"));
    start();
    // The return must fall in the second its order was stored in; a pair
    // that straddles a second is tried again on the next table.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const QString name = QStringLiteral("R%1").arg(attempt);
        // Two PK items of one order share one ticket number.
        ASSERT_EQ(submit(QStringLiteral("ORDERB"),
                         header(QStringLiteral("5"), QString::number(attempt), name, QStringLiteral("20")) +
                             u';' +
                             item(name, QStringLiteral("炒飯"), QStringLiteral("10"), QStringLiteral("1"),
                                  QStringLiteral("10"), QStringLiteral("PK")) +
                             u';' +
                             item(name, QStringLiteral("湯麵"), QStringLiteral("10"), QStringLiteral("1"),
                                  QStringLiteral("10"), QStringLiteral("PK"))),
                  QStringList{kOrderAck});
        // The return names the item by its RNo.
        const QString soup = value(QStringLiteral("SELECT RNo FROM ORDERI WHERE TblName = '") + name +
                                   QStringLiteral("' AND ItemName = '湯麵'"));
        // The return's fields, separated by tabs, are the RNo, the quantity, the user and an empty
        // remark.
        ASSERT_EQ(submit(QStringLiteral("RTNODR"), soup + QStringLiteral("\t1\tU2\t")),
                  QStringList{QStringLiteral("QV35RTNODR00000000")});
        const QStringList items =
            rows(QStringLiteral("SELECT OrderTime, KPMark FROM ORDERI WHERE TblName = '") + name +
                 QStringLiteral("' ORDER BY RNo"));
        ASSERT_EQ(items.size(), 3);
        // The order's first item and the return's row (sorted last by RNo) must share an
        // OrderTime, or else the next table is tried.
        if (items[0].section(kTab, 0, 0) != items[2].section(kTab, 0, 0)) continue;

        // The return takes a number of its own, one past its order's.
        const QString orderMark = items[0].section(kTab, 1);
        const QString returnMark = items[2].section(kTab, 1);
        ASSERT_FALSE(orderMark.isEmpty());
        // The second item shares the order's ticket number.
        EXPECT_EQ(items[1].section(kTab, 1), orderMark);
        // For example, an order mark of 0003 makes the return 0004.
        EXPECT_EQ(returnMark, QStringLiteral("%1").arg(orderMark.toInt() + 1, 4, 10, QLatin1Char('0')));
        QList<QByteArray> documents;
        for (const QString& text : rows(QStringLiteral("SELECT Document FROM PRINTJOB WHERE OrderPID = '") +
                                        name + QStringLiteral("-1' ORDER BY JobID")))
            documents << QByteArray::fromBase64(text.toLatin1());
        // The order's slip and ticket, then the return's.
        ASSERT_EQ(documents.size(), 4);
        const QByteArray& returnSlip = documents[2];
        const QByteArray& returnTicket = documents[3];
        EXPECT_TRUE(returnTicket.contains(toBig5(QStringLiteral("PK出菜單-") + returnMark)));
        EXPECT_FALSE(returnTicket.contains(toBig5(QStringLiteral("補印單"))));
        // The dish already printed with the order is left off the return's ticket.
        EXPECT_FALSE(returnTicket.contains(toBig5(QStringLiteral("炒飯"))))
            << "printed with its order already";
        EXPECT_TRUE(returnTicket.contains(toBig5(QStringLiteral("湯麵"))));
        EXPECT_FALSE(returnSlip.contains(toBig5(QStringLiteral("炒飯"))));
        EXPECT_TRUE(returnSlip.contains(toBig5(QStringLiteral("湯麵"))));
        EXPECT_EQ(errorRecords(), 0) << fromBig5(server.homeFile(QStringLiteral("tcpsrv.ERR"))).toStdString();
        return;
    }
    FAIL() << "no return fell in the second of its order";
}

// Each return adds a negative row and lowers the order's amount. An item's DelMark keeps the total
// quantity returned.
TEST_P(OrderProtocol, ReturnsKeepARunningTotalAndPrintTheBatch) {
    // PrintTOGO is set, but only the take-away order below gets a TOGO job.
    setting(QStringLiteral("PrintTOGO"), QStringLiteral("LPT2"));
    setting(QStringLiteral("PrintOrder"), QStringLiteral("LPT2"));
    start();
    const QString dineIn =
        header(QStringLiteral("2"), QStringLiteral("7"), QStringLiteral("B07"), QStringLiteral("160")) +
        u';' +
        item(QStringLiteral("B07"), QStringLiteral("滷肉"), QStringLiteral("80"), QStringLiteral("2"),
             QStringLiteral("160"), QStringLiteral("PK"), QStringLiteral("少鹽")) +
        u';' +
        item(QStringLiteral("B07"), QStringLiteral("小菜"), QStringLiteral("50"), QStringLiteral("1"),
             QStringLiteral("0"), QStringLiteral("PK"));
    // The order is 滷肉 (2 at 80, amount 160, remark 少鹽) and 小菜 with amount 0, so the order amount
    // is 160.
    ASSERT_EQ(submit(QStringLiteral("ORDERB"), dineIn), QStringList{kOrderAck});
    const QString meat = value(QStringLiteral("SELECT RNo FROM ORDERI WHERE ItemName = '滷肉'"));
    const QString side = value(QStringLiteral("SELECT RNo FROM ORDERI WHERE ItemName = '小菜'"));
    const QString ack = QStringLiteral("QV35RTNODR00000000");
    auto lastJob = [&] { return value(QStringLiteral("SELECT COALESCE(MAX(JobID), 0) FROM PRINTJOB")); };
    auto jobsAfter = [&](const QString& job) {
        return rows(QStringLiteral("SELECT Kind, OrderPID FROM PRINTJOB WHERE JobID > ") + job +
                    QStringLiteral(" ORDER BY JobID"));
    };
    // The job with the highest JobID so far. jobsAfter lists only the jobs that the next return
    // queues.
    const QString beforeReturn = lastJob();

    ASSERT_EQ(submit(QStringLiteral("RTNODR"), meat + QStringLiteral("\t1\tU2\t")), QStringList{ack});
    // The returned row keeps DelMark "1", the quantity returned so far, and UpdDate stays empty.
    EXPECT_EQ(rows(QStringLiteral("SELECT DelMark, UpdDate FROM ORDERI WHERE RNo = ") + meat),
              QStringList{QStringLiteral("1\t")});
    // The new row has DelMark D, Qty -1 and Amt -80 (one at 80). It keeps the original remark and
    // ListNo and records U2 as both OrderUserID and POSID.
    EXPECT_EQ(
        rows(QStringLiteral(
            "SELECT Qty, Amt, DelMark, Remark, OrderUserID, POSID, ListNo FROM ORDERI WHERE DelMark = 'D'")),
        QStringList{QStringLiteral("-1\t-80\tD\t少鹽\tU2\tU2\t1")});
    // 160 - 80 = 80.
    EXPECT_EQ(value(QStringLiteral("SELECT OrderAmt FROM ORDERH")), QStringLiteral("80"));
    // Dine-in: the order slip, no take-away slip.
    EXPECT_EQ(jobsAfter(beforeReturn), QStringList{QStringLiteral("Order\tB07-1")});

    // A second return of 2 with its own remark.
    ASSERT_EQ(submit(QStringLiteral("RTNODR"), meat + QStringLiteral("\t2\tU2\t點錯")), QStringList{ack});
    const QStringList returned =
        rows(QStringLiteral("SELECT DelMark, UpdDate FROM ORDERI WHERE RNo = ") + meat);
    ASSERT_EQ(returned.size(), 1);
    // The running total is 1 + 2 = 3. UpdDate is now filled.
    EXPECT_EQ(returned[0].section(kTab, 0, 0), QStringLiteral("3"));
    EXPECT_FALSE(returned[0].section(kTab, 1).isEmpty());
    // The D row takes the remark sent with the request.
    EXPECT_EQ(value(QStringLiteral("SELECT Remark FROM ORDERI WHERE DelMark = 'D' AND Qty = -2")),
              QStringLiteral("點錯"));

    ASSERT_EQ(submit(QStringLiteral("RTNODR"), side + QStringLiteral("\t1\tU2\t")), QStringList{ack});
    // 小菜 had amount 0, so its return is 0 as well.
    EXPECT_EQ(value(QStringLiteral("SELECT Amt FROM ORDERI WHERE DelMark = 'D' AND ItemName = '小菜'")),
              QStringLiteral("0"));
    // 160 - 80 - 160 - 0 = -80. The order's amount can go below zero.
    EXPECT_EQ(value(QStringLiteral("SELECT OrderAmt FROM ORDERH")), QStringLiteral("-80"));

    // An unknown RNo is acknowledged and then answered with the RTNODR failure message.
    EXPECT_EQ(submit(QStringLiteral("RTNODR"), QStringLiteral("99999\t1\tU2\t")),
              (QStringList{ack, QStringLiteral("QV35RTNODR32000000")}));
    // A request of three fields, with no remark, gets the same pair of replies.
    EXPECT_EQ(submit(QStringLiteral("RTNODR"), meat + QStringLiteral("\t1")),
              (QStringList{ack, QStringLiteral("QV35RTNODR32000000")}));
    // The two refused returns add no D row to the earlier three.
    EXPECT_EQ(count(QStringLiteral("ORDERI"), QStringLiteral("DelMark = 'D'")), 3);
    // A missing item is no error; a short request is one entry of the return.
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("fmTCPSrv_MsgReturnOrder")), 1);
    EXPECT_EQ(errorRecords(), 1);

    // A take-away order (area 95) gets its take-away slip before the order slip.
    const QString takeAway =
        header(QStringLiteral("95"), QStringLiteral("1"), QStringLiteral("外送9"), QStringLiteral("80")) +
        u';' +
        item(QStringLiteral("外送9"), QStringLiteral("滷肉"), QStringLiteral("80"), QStringLiteral("1"),
             QStringLiteral("80"), QStringLiteral("PK"));
    // Area 95 marks a take-away order.
    ASSERT_EQ(submit(QStringLiteral("ORDERB"), takeAway), QStringList{kOrderAck});
    const QString rno = value(QStringLiteral("SELECT RNo FROM ORDERI WHERE TblName = '外送9'"));
    const QString beforeTakeAway = lastJob();
    ASSERT_EQ(submit(QStringLiteral("RTNODR"), rno + QStringLiteral("\t1\tU2\t")), QStringList{ack});
    // The return queues a TOGO slip and then the order slip, both for the take-away order.
    EXPECT_EQ(jobsAfter(beforeTakeAway),
              (QStringList{QStringLiteral("TOGO\t外送9-1"), QStringLiteral("Order\t外送9-1")}));
}

// Each upload for the same source, date and number replaces the earlier one. A malformed upload
// changes nothing.
TEST_P(OrderProtocol, PendingOrderUploadReplacesTheEarlierUpload) {
    start();
    // Two item records of nine fields. The amount is worked out from quantity and price.
    const QString items =
        QStringLiteral("1\t麵類\t牛肉麵\t2\t大\t35\tK1\tN\tA01;2\t飲料\t紅茶\t1\t\t20\tK3\tN\tB01;");
    // The digits before the text show the item count: 2 here and 0 for the upload with no items
    // below.
    EXPECT_EQ(submit(QStringLiteral("UPDPOD"), QStringLiteral("01\t2024/01/05\tA7;") + items),
              QStringList{QStringLiteral("QV35UPDPOD00000002訂單上傳完成")});
    // The same upload again gives one PO_H row and not two.
    EXPECT_EQ(submit(QStringLiteral("UPDPOD"), QStringLiteral("01\t2024/01/05\tA7;") + items),
              QStringList{QStringLiteral("QV35UPDPOD00000002訂單上傳完成")});
    // OrderNo is the date as yymmdd, then StoreID S01, then the order number A7, giving
    // 240105S01A7. POSID is the terminal's address.
    EXPECT_EQ(rows(QStringLiteral("SELECT OrderNo, OrderType, SourceID, StoreID, POSID FROM PO_H")),
              QStringList{QStringLiteral("240105S01A7\t1\t01\t01\t127.0.0.1")});
    EXPECT_TRUE(value(QStringLiteral("SELECT ShipDate FROM PO_H")).startsWith(kDay));
    // Amt is Qty times Price: 2 x 35 = 70 and 1 x 20 = 20.
    EXPECT_EQ(rows(QStringLiteral("SELECT ListNo, ItemName, Qty, Price, Amt FROM PO_I ORDER BY ListNo")),
              (QStringList{QStringLiteral("1\t牛肉麵\t2\t35\t70"), QStringLiteral("2\t紅茶\t1\t20\t20")}));
    // A short item record refuses the upload whole: the earlier one stays.
    EXPECT_EQ(submit(QStringLiteral("UPDPOD"), QStringLiteral("01\t2024/01/05\tA7;1\t麵類")),
              QStringList{QStringLiteral("QV35UPDPOD29000000")});
    EXPECT_EQ(count(QStringLiteral("PO_I")), 2);
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("fmTCPSrv_MsgWriteOrderP")), 1);
    EXPECT_EQ(errorRecords(), 1);
    // Another date and number with no items is a separate upload and succeeds with count 0.
    EXPECT_EQ(submit(QStringLiteral("UPDPOD"), QStringLiteral("01\t2024/01/06\tB1")),
              QStringList{QStringLiteral("QV35UPDPOD00000000訂單上傳完成")});
}

// QRYODR answers with the item lines and then a separate ";RECORD_n" message with their count.
TEST_P(OrderProtocol, OrderQueryListsOpenItemsByOrderThenSubmission) {
    start();
    // With no order yet, the reply is the prefix alone, followed by ";RECORD_0".
    EXPECT_EQ(submit(QStringLiteral("QRYODR"), QStringLiteral("A05")),
              (QStringList{QStringLiteral("QV35QryOdr00000000"), QStringLiteral(";RECORD_0")}));
    const QString a05 =
        header(QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("A05"), QStringLiteral("10"));
    auto one = [&](const QString& name) {
        return a05 + u';' +
               item(QStringLiteral("A05"), name, QStringLiteral("10"), QStringLiteral("1"),
                    QStringLiteral("10"), QStringLiteral("PK"));
    };
    ASSERT_EQ(submit(QStringLiteral("ORDERB"), one(QStringLiteral("first"))), QStringList{kOrderAck});
    // BillTime is cleared and CheckNo is set, and A05-1 still counts as open.
    sql(QStringLiteral("UPDATE ORDERH SET BillTime = '' , CheckNo = 'keep-open'"));
    // A second order of the same table: billed orders vanish, open ones stay.
    sql(QStringLiteral("INSERT INTO ORDERH (OrderPID, OrderDate, TblName, BillTime, CheckNo) VALUES "
                       "('A05-0', '2024/01/05 00:00:00', 'x', '', '')"));
    // A05-0's header names another table. Its items are inserted with ListNo 2 first and then 1.
    sql(QStringLiteral(
        "INSERT INTO ORDERI (OrderPID, OrderDate, TblName, ListNo, ItemName, Qty, FileDate) VALUES ('A05-0', "
        "'2024/01/05 00:00:00', 'A05', 2, 'older', 1, '2024/01/05 10:00:00')"));
    sql(QStringLiteral(
        "INSERT INTO ORDERI (OrderPID, OrderDate, TblName, ListNo, ItemName, Qty, FileDate) VALUES ('A05-0', "
        "'2024/01/05 00:00:00', 'A05', 1, 'oldest', 1, '2024/01/05 10:00:00')"));
    // The count, 3, comes in the second message, and the lines in the first.
    const QStringList reply = submit(QStringLiteral("QRYODR"), QStringLiteral("A05"));
    ASSERT_EQ(reply.size(), 2);
    EXPECT_EQ(reply[1], QStringLiteral(";RECORD_3"));
    QStringList lines = reply[0].split(u';');
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("QV35QryOdr00000000"));
    ASSERT_EQ(lines.size(), 3);
    QStringList names;
    for (const QString& line : lines) {
        // Each line has sixteen tab fields, with the item name at 3 and the OrderPID at 15.
        EXPECT_EQ(line.split(kTab).size(), 16) << line.toStdString();
        names << line.section(kTab, 3, 3) + u'@' + line.section(kTab, 15, 15);
    }
    // A05-0 comes before A05-1, and inside A05-0 ListNo 1 comes before 2, whatever the insert
    // order was.
    EXPECT_EQ(names, (QStringList{QStringLiteral("oldest@A05-0"), QStringLiteral("older@A05-0"),
                                  QStringLiteral("first@A05-1")}));
    // Fields 1 to 13 echo the stored item as the terminal sent it, apart from its kport and
    // remark.
    EXPECT_EQ(lines[2].section(kTab, 1, 13),
              QStringLiteral("A05\t1\tfirst\tN\t10\t1\t10\t\t大\tPOS1\t\tC01\tK1"));
}

// QSTORE builds a text report of the day from OCHECK, ORDERI and ORDERH, with lines ending in
// CRLF.
TEST_P(OrderProtocol, ShopViewAddsUpTheDay) {
    start();
    // One table of 40 seats sets the seat count behind the percentage.
    sql(QStringLiteral("DELETE FROM TBLINFO"));
    sql(QStringLiteral(
        "INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblSeat, SeqCount) VALUES (1, 1, 'A01', 40, 0)"));
    sql(QStringLiteral("INSERT INTO OCHECK (CheckNo, CheckDate, CheckAmt, BillTime, ShiftID, ShiftName) "
                       "VALUES ('C1', '2024/01/05 00:00:00', 1000, '12:00', '1', '')"));
    sql(QStringLiteral("INSERT INTO OCHECK (CheckNo, CheckDate, CheckAmt, BillTime, ShiftID, ShiftName) "
                       "VALUES ('C2', '2024/01/05 00:00:00', 500, '13:00', '1', '')"));
    // C3 has no BillTime, so its 999 is counted nowhere.
    sql(QStringLiteral("INSERT INTO OCHECK (CheckNo, CheckDate, CheckAmt, BillTime, ShiftID, ShiftName) "
                       "VALUES ('C3', '2024/01/05 00:00:00', 999, '', '1', '')"));
    // An ORDERI row tied to check C1 counts as the 200 expense.
    sql(QStringLiteral("INSERT INTO ORDERI (OrderPID, OrderDate, ItemName, Amt, RefCheckNo) VALUES ('A01-1', "
                       "'2024/01/05 00:00:00', '支出買菜', 200, 'C1')"));
    // The open order, with no check and no BillTime, gives the 800 and the 6 guests.
    sql(QStringLiteral("INSERT INTO ORDERH (OrderPID, OrderDate, TblName, OrderAmt, CustTotal, CheckNo, "
                       "BillTime) VALUES ('A02-1', '2024/01/05 00:00:00', 'A02', 800, 6, '', '')"));
    const QString line = QStringLiteral("\r\n");
    // 1,500 = 1000 + 500 from the billed checks. 1,300 = 1,500 - 200. 2,100 = 1,300 + 800. 15% = 6
    // guests over 40 seats. Amounts use thousands separators.
    const QString expected = QStringLiteral("QV35QSTORE00000000") + QStringLiteral("目前收銀總金額:1,500") +
                             line + line + QStringLiteral("    支出總金額:200") + line +
                             QStringLiteral("各班收銀(不含支出)") + line +
                             QStringLiteral("      當班收銀:     1,300") + line + line +
                             QStringLiteral("    未買單金額:       800") + line + line +
                             QStringLiteral("  當日預估營收:     2,100") + line + line +
                             QStringLiteral("    入座總客數:         6") + line + line +
                             QStringLiteral("        入座率:  15%") + line;
    EXPECT_EQ(submit(QStringLiteral("QSTORE"), kDay), QStringList{expected});
    // With no guests, the report ends after the estimate line and leaves out the guest and seat
    // lines.
    sql(QStringLiteral("UPDATE ORDERH SET CustTotal = 0"));
    const QStringList noGuests = submit(QStringLiteral("QSTORE"), kDay);
    ASSERT_EQ(noGuests.size(), 1);
    EXPECT_TRUE(noGuests[0].endsWith(QStringLiteral("  當日預估營收:     2,100") + line))
        << noGuests[0].toStdString();
    // Not a date: a report of zeros.
    const QStringList zeros = submit(QStringLiteral("QSTORE"), QStringLiteral("someday"));
    ASSERT_EQ(zeros.size(), 1);
    EXPECT_TRUE(zeros[0].startsWith(QStringLiteral("QV35QSTORE00000000目前收銀總金額:0")))
        << zeros[0].toStdString();
}

// A network printer that keeps every connection's bytes.
class NetworkPrinter {
public:
    // Each accepted connection appends whatever it receives to received, so bytes from repeated
    // connections add up in one buffer.
    bool listen(quint16 port) {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = server_.nextPendingConnection())
                QObject::connect(peer, &QTcpSocket::readyRead, [this, peer] { received += peer->readAll(); });
        });
        // Listens only on the loopback address and on the port the test chose.
        return server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), port);
    }
    // All connections' bytes, in the order they arrived.
    QByteArray received;

private:
    QTcpServer server_;
};

// Orders that wait while one is being stored are stored together after it,
// in the order they came, each undoing only itself when it fails.
TEST_P(OrderProtocol, OrdersWaitingTogetherAreStoredInTurnAndAFailingOneUndoesOnlyItself) {
    // A kitchen list on LPT1 gives each stored order a print job.
    setting(QStringLiteral("KPrinterType"), QStringLiteral("LPT1"));
    setting(QStringLiteral("KPrintList"), QStringLiteral("Y"));
    start();
    refuseItemsNamedBoom();
    // On PostgreSQL a trigger records each header's transaction id, so the test can count how many
    // transactions stored the orders.
    if (postgres) {
        // Each order header notes the transaction it was written in.
        sql(QStringLiteral("CREATE TABLE ORDERTX (TblName VARCHAR(10), Tx BIGINT)"));
        sql(QStringLiteral("CREATE FUNCTION note_tx() RETURNS trigger AS $$ BEGIN INSERT INTO ORDERTX "
                           "VALUES (NEW.TblName, txid_current()); RETURN NEW; END $$ LANGUAGE plpgsql"));
        sql(QStringLiteral(
            "CREATE TRIGGER note_tx AFTER INSERT ON ORDERH FOR EACH ROW EXECUTE FUNCTION note_tx()"));
    }
    // Builds a full ORDERB message for table A%02d, for example 5 -> A05 (area 3), with one PK
    // item.
    const auto order = [](int table, const QString& dish) {
        const QString name = QStringLiteral("A%1").arg(table, 2, 10, QLatin1Char('0'));
        return QStringLiteral("QV35ORDERB00") +
               header(QStringLiteral("3"), QString::number(table), name, QStringLiteral("10")) + u';' +
               item(name, dish, QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("10"),
                    QStringLiteral("PK"));
    };
    // Holding the lock makes the first order's storing wait, so the following orders queue behind
    // it.
    std::unique_ptr<DbConnection> holder = holdShop();
    // The first order is acknowledged and handed to the writer, which waits
    // for the lock; the next three are acknowledged meanwhile and wait for it.
    client.send(order(5, QStringLiteral("頭盤")));
    // The acknowledgement is read directly and still carries its ETX terminator. It comes before
    // the order is stored.
    ASSERT_EQ(fromBig5(client.readReply(10000)), kOrderAck + QChar(3));
    // A07's BOOM fails its item insert, while A06 and A08 are expected to be stored.
    const struct {
        int table;
        QString dish;
        bool stored;
    } waiting[] = {{6, QStringLiteral("牛肉麵"), true},
                   {7, QStringLiteral("BOOM"), false},
                   {8, QStringLiteral("炒飯"), true}};
    std::vector<std::unique_ptr<Client>> pads;
    for (const auto& w : waiting) {
        pads.push_back(pad());
        pads.back()->send(order(w.table, w.dish));
        // Each waiting order is acknowledged at once, while the first is still blocked.
        ASSERT_EQ(fromBig5(pads.back()->readReply(10000)), kOrderAck + QChar(3)) << w.table;
    }
    const int labelledBefore = errorRecordsNaming(QStringLiteral("ADD_ORDERI"));
    // Releasing the lock lets the first order and then the three waiting ones be stored.
    ASSERT_TRUE(holder->rollbackTrans());

    EXPECT_EQ(drain(), QStringList());
    // Only the terminal whose order failed gets the failure message.
    for (size_t i = 0; i < pads.size(); ++i)
        EXPECT_EQ(drain(*pads[i]), waiting[i].stored ? QStringList() : QStringList{kOrderFailed}) << i;
    // Stored and numbered in the order they came; the failed one left
    // nothing, not even its intake record or a print job.
    EXPECT_EQ(rows(QStringLiteral("SELECT ItemName FROM ORDERI ORDER BY RNo")),
              (QStringList{QStringLiteral("頭盤"), QStringLiteral("牛肉麵"), QStringLiteral("炒飯")}));
    EXPECT_EQ(rows(QStringLiteral("SELECT TblName FROM ORDERH ORDER BY OrderPID")),
              (QStringList{QStringLiteral("A05"), QStringLiteral("A06"), QStringLiteral("A08")}));
    // A07 leaves no ORDERINTAKE row, so only three are left.
    EXPECT_EQ(count(QStringLiteral("ORDERINTAKE")), 3);
    EXPECT_EQ(rows(QStringLiteral("SELECT DISTINCT OrderPID FROM PRINTJOB ORDER BY OrderPID")),
              (QStringList{QStringLiteral("A05-1"), QStringLiteral("A06-1"), QStringLiteral("A08-1")}));
    EXPECT_EQ(errorRecordsNaming(QStringLiteral("ADD_ORDERI")), labelledBefore + 1);
    if (postgres) {
        // The first order's transaction, then one for the three that waited.
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(DISTINCT Tx) AS n FROM ORDERTX")), QStringLiteral("2"));
    }
}

// Another server drawing from the same number rows can cross locks with a
// group; the engine stops one side. The order stopped ends its group, and
// is stored again before the orders that came after it.
TEST_P(OrderProtocol, AnOrderStoppedByCrossedLocksIsStoredInItsTurn) {
    // The test needs PostgreSQL's own deadlock error.
    if (!postgres) GTEST_SKIP() << "one writer at a time never crosses locks on SQLite";
    start();
    // The third order's header is stopped once, as the engine stops the
    // loser of crossed locks (a sequence is not rolled back with it). The
    // headers kept note the turn they were stored in.
    sql(QStringLiteral("CREATE SEQUENCE stopped_once"));
    // The SERIAL Turn records the order in which the headers were really inserted.
    sql(QStringLiteral("CREATE TABLE ORDERTURN (Turn SERIAL, TblName VARCHAR(10))"));
    sql(QStringLiteral(
        "CREATE FUNCTION note_turn() RETURNS trigger AS $$ BEGIN INSERT INTO ORDERTURN (TblName) "
        "VALUES (NEW.TblName); RETURN NEW; END $$ LANGUAGE plpgsql"));
    sql(QStringLiteral(
        "CREATE TRIGGER note_turn AFTER INSERT ON ORDERH FOR EACH ROW EXECUTE FUNCTION note_turn()"));
    // The first A07 insert raises SQLSTATE 40P01. The retry gets nextval 2 and goes through.
    sql(QStringLiteral("CREATE FUNCTION stop_once() RETURNS trigger AS $$ BEGIN IF NEW.TblName = 'A07' THEN "
                       "IF nextval('stopped_once') = 1 THEN RAISE EXCEPTION 'deadlock detected' USING "
                       "ERRCODE = '40P01'; END IF; END IF; RETURN NEW; END $$ LANGUAGE plpgsql"));
    sql(QStringLiteral(
        "CREATE TRIGGER stop_once BEFORE INSERT ON ORDERH FOR EACH ROW EXECUTE FUNCTION stop_once()"));
    const auto order = [](int table) {
        const QString name = QStringLiteral("A%1").arg(table, 2, 10, QLatin1Char('0'));
        return QStringLiteral("QV35ORDERB00") +
               header(QStringLiteral("3"), QString::number(table), name, QStringLiteral("10")) + u';' +
               item(name, QStringLiteral("炒飯"), QStringLiteral("10"), QStringLiteral("1"),
                    QStringLiteral("10"), QStringLiteral("PK"));
    };
    // As in the test above, the lock holds the first order so that A06 to A08 queue behind it.
    std::unique_ptr<DbConnection> holder = holdShop();
    client.send(order(5));
    ASSERT_EQ(fromBig5(client.readReply(10000)), kOrderAck + QChar(3));
    std::vector<std::unique_ptr<Client>> pads;
    for (int table : {6, 7, 8}) {
        pads.push_back(pad());
        pads.back()->send(order(table));
        ASSERT_EQ(fromBig5(pads.back()->readReply(10000)), kOrderAck + QChar(3)) << table;
    }
    ASSERT_TRUE(holder->rollbackTrans());
    // No terminal gets a failure message, including A07's.
    EXPECT_EQ(drain(), QStringList());
    for (const auto& p : pads)
        EXPECT_EQ(drain(*p), QStringList());
    // last_value 2 means the trigger ran for A07 exactly twice: it was stopped once and retried
    // once.
    EXPECT_EQ(value(QStringLiteral("SELECT last_value AS n FROM stopped_once")), QStringLiteral("2"));
    // A07 is stored after A06 and before A08, so the retry kept its place.
    EXPECT_EQ(rows(QStringLiteral("SELECT TblName FROM ORDERTURN ORDER BY Turn")),
              (QStringList{QStringLiteral("A05"), QStringLiteral("A06"), QStringLiteral("A07"),
                           QStringLiteral("A08")}));
    // All four orders leave an intake row.
    EXPECT_EQ(count(QStringLiteral("ORDERINTAKE")), 4);
}

// A statement that waits for the database holds only its own terminal:
// the others' echoes and orders are answered meanwhile, and it is answered
// once the database lets it go.
TEST_P(OrderProtocol, AStatementThatWaitsHoldsOnlyItsOwnTerminal) {
    start();
    // The UPDATE below waits on this connection's lock.
    std::unique_ptr<DbConnection> holder = holdShop();
    client.send(QStringLiteral("QV35SERVER00UPDATE xxPARAM SET ParamName = 'w' WHERE ParamID = 'StoreID'"));
    std::unique_ptr<Client> other = pad();
    for (int i = 0; i < 3; ++i) {
        // Echoes from another terminal are answered while the UPDATE still waits.
        const QString echo = other->request(QStringLiteral("QV35ECHOSV00"), 10000);
        EXPECT_TRUE(echo.startsWith(QStringLiteral("QV35ECHOSV00"))) << i << ": " << echo.toStdString();
    }
    other->send(
        QStringLiteral("QV35ORDERB00") +
        header(QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("A05"), QStringLiteral("10")) + u';' +
        item(QStringLiteral("A05"), QStringLiteral("牛肉麵"), QStringLiteral("10"), QStringLiteral("1"),
             QStringLiteral("10"), QStringLiteral("PK")));
    // The order is acknowledged, but it is not stored until the blocked statement is done.
    EXPECT_EQ(fromBig5(other->readReply(10000)), kOrderAck + QChar(3));
    // Still held: nothing has come for the statement.
    EXPECT_FALSE(client.socket().waitForReadyRead(0));
    ASSERT_TRUE(holder->rollbackTrans());
    // The statement is answered once the lock is gone.
    EXPECT_EQ(fromBig5(client.readReply(10000)), QStringLiteral("QV35SERVER00000001") + QChar(3));
    // The order waited for the statement ahead of it, and is stored.
    EXPECT_EQ(drain(*other), QStringList());
    // The order was stored after the statement that came ahead of it.
    EXPECT_EQ(count(QStringLiteral("ORDERH")), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT ParamName FROM xxPARAM WHERE ParamID = 'StoreID'")),
              QStringLiteral("w"));
}

// Another program adds or widens columns of the order tables while the
// server runs (an update of the shop's other software): the next order is
// stored and its ticket printed all the same, with no failure reply.
TEST_P(OrderProtocol, TablesChangedByAnotherProgramDoNotFailTheNextOrder) {
    // KPrintItem makes the kitchen print one ticket for each item, so three orders give three
    // jobs.
    setting(QStringLiteral("KPrinterType"), QStringLiteral("LPT1"));
    setting(QStringLiteral("KPrintItem"), QStringLiteral("Y"));
    start();
    const auto order = [&](const QString& table, const QString& dish) {
        return header(QStringLiteral("3"), QStringLiteral("5"), table, QStringLiteral("90")) + u';' +
               item(table, dish, QStringLiteral("90"), QStringLiteral("1"), QStringLiteral("90"),
                    QStringLiteral("PK"));
    };
    EXPECT_EQ(submit(QStringLiteral("ORDERB"), order(QStringLiteral("A05"), QStringLiteral("炒飯"))),
              QStringList{kOrderAck});
    // The columns are added through the server's own connection while it runs, between two orders.
    sql(QStringLiteral("ALTER TABLE ORDERI ADD Extra1 INTEGER"));
    sql(QStringLiteral("ALTER TABLE ORDERH ADD Extra2 INTEGER"));
    // A column widened under a statement kept with its own columns.
    if (postgres) sql(QStringLiteral("ALTER TABLE ORDERH ALTER COLUMN OrderPID TYPE VARCHAR(40)"));
    // This adds to the still open A05 order. The next order opens A06.
    EXPECT_EQ(submit(QStringLiteral("ORDERB"), order(QStringLiteral("A05"), QStringLiteral("牛肉麵"))),
              QStringList{kOrderAck});
    EXPECT_EQ(submit(QStringLiteral("ORDERB"), order(QStringLiteral("A06"), QStringLiteral("水餃"))),
              QStringList{kOrderAck});
    EXPECT_EQ(rows(QStringLiteral("SELECT ItemName FROM ORDERI ORDER BY RNo")),
              (QStringList{QStringLiteral("炒飯"), QStringLiteral("牛肉麵"), QStringLiteral("水餃")}));
    // Waits up to 20 s for all three tickets to be printed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return count(QStringLiteral("PRINTJOB"), QStringLiteral("JobState = 'done'")) == 3; }, 20000));
    QFile printed(portFile(QStringLiteral("LPT1")));
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    const QByteArray bytes = printed.readAll();
    // Each dish shows up exactly once, so no ticket is printed twice.
    for (const QString& dish : {QStringLiteral("炒飯"), QStringLiteral("牛肉麵"), QStringLiteral("水餃")})
        EXPECT_EQ(bytes.count(toBig5(dish)), 1) << dish.toStdString();
}

TEST_P(OrderProtocol, KitchenPrinterDownDelaysOnlyTheTickets) {
    // Nothing listens on this port yet, so every send to LPT1 fails until the NetworkPrinter below
    // starts.
    const quint16 printerPort = freePort();
    server.setIni(QStringLiteral("PORTS"), QStringLiteral("LPT1"),
                  QStringLiteral("tcp://127.0.0.1:%1").arg(printerPort));
    setting(QStringLiteral("KPrinterType"), QStringLiteral("LPT1"));
    setting(QStringLiteral("KPrintList"), QStringLiteral("Y"));
    start();
    const QStringList tables{QStringLiteral("K1"), QStringLiteral("K2"), QStringLiteral("K3")};
    for (int i = 0; i < tables.size(); ++i) {
        const QString data =
            header(QStringLiteral("6"), QString::number(i + 1), tables[i], QStringLiteral("10")) + u';' +
            item(tables[i], QStringLiteral("餃子") + tables[i], QStringLiteral("10"), QStringLiteral("1"),
                 QStringLiteral("10"), QStringLiteral("PK"));
        // Orders are stored and acknowledged even while the printer cannot be reached.
        EXPECT_EQ(submit(QStringLiteral("ORDERB"), data), QStringList{kOrderAck});
        EXPECT_EQ(count(QStringLiteral("ORDERH"), QStringLiteral("TblName = '") + tables[i] + u'\''), 1);
    }
    // No job can be done while the printer is down.
    EXPECT_EQ(count(QStringLiteral("PRINTJOB"), QStringLiteral("JobState = 'done'")), 0);

    NetworkPrinter printer;
    ASSERT_TRUE(printer.listen(printerPort));
    // The queued jobs are retried once the port accepts connections. The wait is up to 60 s.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return count(QStringLiteral("PRINTJOB"), QStringLiteral("JobState = 'done'")) == 3; }, 60000));
    // A job is done once the printer's socket took its bytes; they reach this
    // end of the connection a moment later.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(tables.cbegin(), tables.cend(), [&](const QString& table) {
                return printer.received.contains(toBig5(QStringLiteral("餃子") + table));
            });
        },
        5000));
    // Each ticket arrives once, even after failed attempts.
    for (const QString& table : tables)
        EXPECT_EQ(printer.received.count(toBig5(QStringLiteral("餃子") + table)), 1) << table.toStdString();
    // The three tables' tickets take 0001 to 0003 from one run of numbers.
    EXPECT_EQ(count(QStringLiteral("ORDERI"),
                    QStringLiteral("KPMark = '0001' OR KPMark = '0002' OR KPMark = '0003'")),
              3);
}

// Orders are stored one per turn after their acknowledgement: a stop that
// comes while some still wait stores them first.
TEST_P(OrderProtocol, EveryAcknowledgedOrderIsStoredWhenTheServerStops) {
    // Eight terminals each send one order, and the server is stopped as soon as all of them are
    // acknowledged.
    start();
    std::vector<std::unique_ptr<Client>> pads;
    for (int i = 1; i <= 8; ++i) {
        auto pad = std::make_unique<Client>();
        ASSERT_TRUE(pad->connectTo(server.port()));
        ASSERT_TRUE(pad->login());
        pads.push_back(std::move(pad));
    }
    // Tables T1 to T8 use table numbers 20 to 27, so they do not touch the seeded A05.
    for (size_t i = 0; i < pads.size(); ++i) {
        const QString table = QStringLiteral("T%1").arg(i + 1);
        pads[i]->send(QStringLiteral("QV35ORDERB00") +
                      header(QStringLiteral("3"), QString::number(20 + i), table, QStringLiteral("120")) +
                      u';' +
                      item(table, QStringLiteral("牛肉麵"), QStringLiteral("120"), QStringLiteral("1"),
                           QStringLiteral("120"), QStringLiteral("PK")));
    }
    for (auto& pad : pads)
        EXPECT_EQ(fromBig5(pad->readReply(10000)), kOrderAck + QChar(3));
    // The stop comes right after the acknowledgements, while orders may still be waiting to be
    // stored.
    ASSERT_TRUE(server.stop());

    // A new process on the same home, with a new terminal, checks what was kept.
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    Client after;
    ASSERT_TRUE(after.connectTo(server.port()));
    ASSERT_TRUE(after.login());
    const QString r =
        after.request(QStringLiteral("QV35SELECT00SELECT COUNT(*) AS n FROM ORDERH WHERE TblName LIKE 'T%'"));
    // The count is the second ';' piece of the SELECT reply, and all eight orders must be there.
    EXPECT_EQ(r.split(u';').value(1), QStringLiteral("8")) << r.toStdString();
}

// The engine names here are the strings SetUp compares against "PostgreSQL".
INSTANTIATE_TEST_SUITE_P(Engines, OrderProtocol, ::testing::Values("SQLite", "PostgreSQL"));

} // namespace
