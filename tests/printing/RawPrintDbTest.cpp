/*
 * Fixture code for printing tests on a shop database. SetUp maps LPT1 to lpt1.bin in the test
 * home, fixes the business day and the clock, records pauses, and starts a PrintSpooler that polls
 * every 50 ms and is woken by the job queue. The helpers insert order headers, items, parameters
 * and KP settings, then read back stored jobs, numbering values, log files and what LPT1 received.
 * printed() and waitForSpooler depend on the spooler that SetUp started.
 */
#include "printing/RawPrintDbTest.h"

#include "base/Clock.h"
#include "base/Ini.h"
#include "base/UserSettings.h"
#include "db/ShopDatabase.h"
#include "db/SqlLiterals.h"
#include "logs/ErrorLog.h"
#include "printing/escpos/EscPosWriter.h"
#include "text/Big5.h"

#include <QTest>

namespace tcpsrv::test {

void RawPrintDbTest::SetUp() {
    ShopDbTest::SetUp();
    // When the base skipped the test or failed fatally, nothing below is set up, and TearDown then
    // resets an empty spooler pointer.
    if (IsSkipped() || HasFatalFailure()) return;
    WriteIni(processSettings().IniFile, QStringLiteral("PORTS"), QStringLiteral("LPT1"),
             QStringLiteral("file://") + path(QStringLiteral("lpt1.bin")));
    setPauseForTesting([this](int ms) { pauses.append(ms); });
    day.OpDate = QStringLiteral("2024/01/05");
    day.PrintOrderNoAmt = QStringLiteral("N");
    day.NumberingDay = QStringLiteral("20240105");
    // With the clock fixed, every printed time reads 12:34:56.
    setClockForTesting([] { return QDateTime(QDate(2024, 1, 5), QTime(12, 34, 56)); });
    PrintSpooler::Settings settings;
    settings.connectionString = connectionString();
    settings.serverId = localPrintServerId();
    settings.pollMs = 50;
    spooler = std::make_unique<PrintSpooler>(settings);
    // The wake-up checks the pointer because the spooler can be reset while the queue still
    // exists, as in TearDown.
    queue.setWakeUp([this] {
        if (spooler) spooler->wake();
    });
    spooler->start();
}

void RawPrintDbTest::TearDown() {
    // The spooler goes first, while the database and the pause hook it was started with are still
    // in place.
    spooler.reset();
    setPauseForTesting({});
    ShopDbTest::TearDown();
}

void RawPrintDbTest::addHeader(const HeaderRow& h) {
    // An open header has a NULL OPDate and a closed one takes its order date. The other columns
    // are fixed: amount 0, empty check number and bill time, user U01, POS P1 and store S1.
    run(QStringLiteral(
            "INSERT INTO ORDERH (OPDate, OrderPID, OrderDate, AreaNo, TblNo, TblName, TblSeq, OrderAmt, "
            "CheckNo, BillTime, CustTotal, ServID, UserID, Remark, POSID, StoreID) VALUES (") +
        (h.open ? QStringLiteral("NULL") : QuotDate(h.orderDate, shop.dialect().DateQuote)) + u',' +
        QuotStr(h.pid) + u',' + QuotDate(h.orderDate, shop.dialect().DateQuote) + u',' +
        QString::number(h.areaNo) + u',' + QString::number(h.tblNo) + u',' + QuotStr(h.tblName) + u',' +
        QString::number(h.tblSeq) + QStringLiteral(",0,'','',") + QString::number(h.custTotal) + u',' +
        QuotStr(h.servID) + QStringLiteral(",'U01',") + QuotStr(h.remark) + QStringLiteral(",'P1','S1')"));
}

void RawPrintDbTest::addItem(const ItemRow& i) {
    // A listNo of 0 continues from the last row added, and an explicit value resets that count.
    // After rows 1 and 2, a row with listNo 1 makes the next default 2 again.
    const int listNo = i.listNo > 0 ? i.listNo : lastListNo_ + 1;
    lastListNo_ = listNo;
    // With no file date, 2024/01/05 and 12:30:15 give 2024/01/05 12:30:15.
    const QString fileDate = i.fileDate.isEmpty() ? i.orderDate + u' ' + i.orderTime : i.fileDate;
    // TblName and TblSeq come from the pid split at the dash, so A05-1 gives 'A05' and 1. TblSeq
    // is written unquoted, so the part after the dash must be a number.
    run(QStringLiteral(
            "INSERT INTO ORDERI (OPDate, OrderPID, OrderDate, OrderTime, TblName, TblSeq, TypeNo, ListNo, "
            "ItemName, ItemType, Price, Qty, Amt, PriceType, PriceCap, KPort, POSID, DelMark, KPMark, "
            "Remark, "
            "ItemCode, OrderUserID, RefCheckNo, RefKPType, ServType, KSMark, FileDate) VALUES (") +
        (i.open ? QStringLiteral("NULL") : QuotDate(i.orderDate, shop.dialect().DateQuote)) + u',' +
        QuotStr(i.pid) + u',' + QuotDate(i.orderDate, shop.dialect().DateQuote) + u',' +
        QuotStr(i.orderTime) + u',' + QuotStr(i.pid.section(u'-', 0, 0)) + u',' + i.pid.section(u'-', 1) +
        u',' + QString::number(i.typeNo) + u',' + QString::number(listNo) + u',' + QuotStr(i.name) + u',' +
        QuotStr(i.type) + u',' + plainNumberText(i.price) + u',' + plainNumberText(i.qty) + u',' +
        plainNumberText(i.amt) + QStringLiteral(",''") + u',' + QuotStr(i.priceCap) + u',' +
        QuotStr(i.kport) + QStringLiteral(",'P1',") + QuotStr(i.delMark) + u',' + QuotStr(i.kpMark) + u',' +
        QuotStr(i.remark) + QStringLiteral(",'C1',") + QuotStr(i.orderUserID) + QStringLiteral(",''") + u',' +
        QuotStr(i.refKPType) + u',' + QuotStr(i.servType) + u',' + QuotStr(i.ksMark) + u',' +
        QuotDate(fileDate, shop.dialect().DateQuote) + u')');
}

void RawPrintDbTest::setParam(const QString& id, const QString& value) {
    // This always inserts, so setting an id twice leaves two rows.
    run(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamName, ParamValue) VALUES (") + QuotStr(id) + u',' +
        QuotStr(id) + u',' + QuotStr(value) + u')');
}

void RawPrintDbTest::setKpSetting(const QString& key, const QString& value) {
    // Settings are saved under ZE3 and KP. A failed ASSERT only leaves this helper, so the calling
    // test keeps running.
    ASSERT_TRUE(SaveUserSetting(QStringLiteral("ZE3"), QStringLiteral("KP"), key, value));
}

void RawPrintDbTest::waitForSpooler() {
    // A job queued elsewhere (another process) is only seen on a pass of the
    // spooler that starts after this wake-up.
    spooler->wake();
    // The count is taken after the wake, so an idle state from before this call does not satisfy
    // idleSince.
    const quint64 wake = spooler->wakeCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return spooler->idleSince(wake); }, 20000));
}

QByteArray RawPrintDbTest::printed() {
    waitForSpooler();
    return readBytes(QStringLiteral("lpt1.bin"));
}

QString RawPrintDbTest::activityTrace() const {
    // The log files are Big5 text and are decoded so tests can search them as QString.
    return fromBig5(readBytes(QStringLiteral("tcpsrv.LOG")));
}
QString RawPrintDbTest::errorLog() const {
    return fromBig5(readBytes(QStringLiteral("tcpsrv.ERR")));
}

bool RawPrintDbTest::reported(const PrintOutcome& outcome) {
    // The errors are written before done is returned, so a test can inspect the error log after a
    // false result.
    writeErrorEntries(outcome.errors, QString());
    return outcome.done;
}

PrintJob RawPrintDbTest::job(qint64 id) {
    PrintJob j;
    OpError error;
    // EXPECT rather than ASSERT, so a failed read still returns a default PrintJob and the caller
    // continues.
    EXPECT_TRUE(readPrintJob(shop.main, id, &j, &error)) << error.description.toStdString();
    return j;
}

testing::AssertionResult RawPrintDbTest::waitForState(qint64 id, const QString& state, int limitMs) {
    // The job is read again on each poll. On timeout the failure text holds the state, printer,
    // attempts, last error and the whole error log.
    if (QTest::qWaitFor([&] { return job(id).state == state; }, limitMs)) return testing::AssertionSuccess();
    const PrintJob j = job(id);
    return testing::AssertionFailure()
           << "job " << id << " is " << j.state.toStdString() << " on " << j.printer.toStdString()
           << " after " << j.attempts << " attempts (last error: " << j.lastError.toStdString()
           << "); error log:\n"
           << errorLog().toStdString();
}

int RawPrintDbTest::nextNumber(const QString& noCode) {
    const QString next = scalar(QStringLiteral("SELECT NoNext FROM xxNO WHERE NoCode = ") + QuotStr(noCode) +
                                QStringLiteral(" AND NoBy = '20240105'"));
    // scalar gives the text <no row> while the code has no row for 20240105, and then 1 is next.
    return next == QLatin1String("<no row>") ? 1 : next.toInt();
}

RequestItems RawPrintDbTest::requestRows(const QStringList& itemNames) {
    RequestItems rows;
    for (const QString& name : itemNames)
        rows.add(
            scalar(QStringLiteral("SELECT RNo FROM ORDERI WHERE ItemName = ") + QuotStr(name)).toLongLong());
    return rows;
}

} // namespace tcpsrv::test
