#pragma once

#include "db/PrintJobTable.h"
#include "db/ScreenCardTable.h"
#include "db/ShopDatabase.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace tcpsrv {

// One printer as the console shows it: what its jobs in the job table say.
struct PrinterView {
    QString name;
    QString target;  // where the port leads (INI [PORTS]), or the CUPS queue
    QString state;   // "idle", "printing", "NOT PRINTING", "last job failed"
    bool up = true;  // false while its oldest waiting job keeps failing
    int waiting = 0; // queued or printing
    qint64 oldestId = 0;
    QString oldestOrder;
    QDateTime oldestSince; // when the oldest waiting job entered the queue
    QString lastError;
    QStringList chain;         // the printers that take over when it is down, in order (INI [BACKUP])
    QList<PrintJob> jobs;      // waiting, then the last ones done, failed or cancelled
    QMap<QString, int> counts; // jobs in the table by state
};

struct OrderItemView {
    QString orderTime;
    QString name;
    double qty = 0;
    double amount = 0;
    QString kport;
    QString ticket; // the ticket number the items were printed under
};

struct OrderView {
    QString orderPID;
    QString table;
    QString time; // its first submission
    double amount = 0;
    int guests = 0;
    QList<OrderItemView> items;
    QList<PrintJob> tickets; // the print jobs made for it
};

struct DayOrders {
    QString businessDay;     // yyyy/MM/dd
    QList<OrderView> orders; // newest first
    double amount = 0;
};

// The web console's own link to the shop database, opened and used on the
// web thread only (never the service's connection): the job table, the
// day's orders and the operator's changes to jobs.
class WebData {
public:
    WebData(QString iniFile, QString folder, QString prog);
    ~WebData();
    WebData(const WebData&) = delete;
    WebData& operator=(const WebData&) = delete;

    bool printers(QList<PrinterView>* printers, QString* why);
    bool todaysOrders(DayOrders* day, QString* why);
    // The command line's "jobs retry|cancel|reprint ID" or "redirect ID PRINTER";
    // its exit status, with what it printed.
    int changeJob(const QStringList& arguments, QString* output);

    // The kitchen screens' cards of these ports (upper-cased): the oldest
    // open ones (queued or shown), at most limit of them, oldest first, and
    // how many more wait behind them; those returned count as shown from now
    // on, those waiting stay queued. False with the reason when the table
    // cannot be read.
    bool showScreenCards(const QStringList& ports, int limit, QList<ScreenCardRow>* cards, int* waiting,
                         QString* why);
    // A shown card of these ports bumped (its job done); false when it is
    // not one of them or not shown.
    bool bumpScreenCard(const QStringList& ports, qint64 jobId, QString* why);
    // The card of these ports bumped last, shown again; 0 in *jobId when none.
    bool recallScreenCard(const QStringList& ports, qint64* jobId, QString* why);

private:
    bool open(QString* why);

    QString iniFile_;
    QString folder_;
    QString prog_;
    std::unique_ptr<ShopDatabase> shop_;
};

// What a printer's jobs (in id order) say about it, as "tcpsrv printers" tells it.
PrinterView summarisePrinter(const QString& name, const QList<PrintJob>& jobs);

} // namespace tcpsrv
