#pragma once

#include "db/BusinessDay.h"
#include "db/PrintJobTable.h"
#include "db/RequestItems.h"
#include "printing/forms/PrintQuery.h"
#include "printing/spool/PrintJobQueue.h"
#include "printing/spool/PrintSpooler.h"
#include "support/ShopDbTest.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace tcpsrv::test {

// One ORDERH row; the defaults make the open order A05-1 of 2024/01/05.
struct HeaderRow {
    QString pid = QStringLiteral("A05-1");
    int areaNo = 3;
    int tblNo = 5;
    QString tblName = QStringLiteral("A05");
    int tblSeq = 1;
    int custTotal = 4;
    QString servID = QStringLiteral("S01");
    QString remark;
    QString orderDate = QStringLiteral("2024/01/05");
    bool open = true; // OPDate null
};

// One ORDERI row of that order, submitted at 12:30:15 for the kitchen.
struct ItemRow {
    explicit ItemRow(QString itemName) : name(std::move(itemName)) {}
    QString name;
    double qty = 1;
    double amt = 0;
    QString type;
    QString priceCap;
    QString remark;
    QString kport = QStringLiteral("PK");
    QString orderTime = QStringLiteral("12:30:15");
    int listNo = 0; // 0: the next one
    int typeNo = 1;
    QString kpMark;
    QString delMark;
    QString servType;
    QString refKPType;
    QString pid = QStringLiteral("A05-1");
    QString orderUserID = QStringLiteral("U01");
    QString fileDate; // empty: the order time on the order date
    double price = 0;
    QString ksMark;
    QString orderDate = QStringLiteral("2024/01/05");
    bool open = true;

    ItemRow& setOrderDate(const QString& v) {
        orderDate = v;
        return *this;
    }
    ItemRow& setQty(double v) {
        qty = v;
        return *this;
    }
    ItemRow& setAmt(double v) {
        amt = v;
        return *this;
    }
    ItemRow& setType(const QString& v) {
        type = v;
        return *this;
    }
    ItemRow& setPriceCap(const QString& v) {
        priceCap = v;
        return *this;
    }
    ItemRow& setRemark(const QString& v) {
        remark = v;
        return *this;
    }
    ItemRow& setKport(const QString& v) {
        kport = v;
        return *this;
    }
    ItemRow& setOrderTime(const QString& v) {
        orderTime = v;
        return *this;
    }
    ItemRow& setTypeNo(int v) {
        typeNo = v;
        return *this;
    }
    ItemRow& setKpMark(const QString& v) {
        kpMark = v;
        return *this;
    }
    ItemRow& setDelMark(const QString& v) {
        delMark = v;
        return *this;
    }
    ItemRow& setServType(const QString& v) {
        servType = v;
        return *this;
    }
    ItemRow& setRefKPType(const QString& v) {
        refKPType = v;
        return *this;
    }
    ItemRow& setPid(const QString& v) {
        pid = v;
        return *this;
    }
    ItemRow& setFileDate(const QString& v) {
        fileDate = v;
        return *this;
    }
    ItemRow& setPrice(double v) {
        price = v;
        return *this;
    }
    ItemRow& setKsMark(const QString& v) {
        ksMark = v;
        return *this;
    }
    ItemRow& setOpen(bool v) {
        open = v;
        return *this;
    }
};

// A shop database, printer port LPT1 leading to the file lpt1.bin of the
// test home, business date 2024/01/05, clock at 12:34:56 that day, job
// pauses recorded instead of slept, and a spooler delivering the jobs.
class RawPrintDbTest : public ShopDbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void addHeader(const HeaderRow& header);
    void addItem(const ItemRow& item);
    void setParam(const QString& id, const QString& value);
    void setKpSetting(const QString& key, const QString& value);

    // What LPT1 received once the spooler delivered every job queued so far.
    QByteArray printed();
    // Waits until the spooler has nothing left to deliver.
    void waitForSpooler();
    QString activityTrace() const;
    QString errorLog() const;
    // What the caller's boundary does with a printer form's outcome: one
    // error entry for each failure the form handed back (it writes none
    // itself). Whether the form did its work.
    static bool reported(const PrintOutcome& outcome);
    // One stored job, read back.
    PrintJob job(qint64 id);
    // Waits until the job has reached the state (events run meanwhile, so
    // the spooler's log entries land).
    // When it does not, the result says where the job is and what the
    // spooler reported.
    testing::AssertionResult waitForState(qint64 id, const QString& state, int limitMs = 30000);
    // The number the numbering table will hand out next for a code, 1 when none yet.
    int nextNumber(const QString& noCode);
    // The rows of one order request: those of the items named (RNo range).
    RequestItems requestRows(const QStringList& itemNames);

    QList<int> pauses;
    BusinessDay day;
    PrintJobQueue queue{shop.main};
    std::unique_ptr<PrintSpooler> spooler;

private:
    int lastListNo_ = 0;
};

} // namespace tcpsrv::test
