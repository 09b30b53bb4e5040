/*
 * Reads the shop database for the web console: the job table per printer, the business day's
 * orders with their items and tickets, and the kitchen screen cards, and it passes operator job
 * commands on. Each public method first calls open, which creates the ShopDatabase once and makes
 * sure the job table exists. Failures come back as false, with the database's error text in why
 * when why is given. Queries are built as SQL text with QuotStr quoting the values, and the job
 * queries built here are limited to this server's ServerId. summarisePrinter turns one printer's
 * jobs, in id order, into the state the printers page shows.
 */
#include "web/WebData.h"

#include "base/Ini.h"
#include "db/Parameters.h"
#include "db/SqlLiterals.h"
#include "printing/spool/BackupChains.h"
#include "printing/spool/PrintJobQueue.h"
#include "printing/spool/RawPort.h"
#include "server/PrintCommands.h"
#include "text/DateDisplay.h"

#include <QMap>
#include <QTextStream>

#include <utility>

namespace tcpsrv {

namespace {

// At most this many finished jobs per printer follow the waiting ones in PrinterView::jobs.
constexpr int kFinishedJobsShown = 20;
// Orders beyond this many still add to the day's amount, but they are not listed and get no items
// or tickets.
constexpr int kOrdersShown = 200;
// The job table keeps every job ever made: the console reads the waiting
// ones and only this many of the newest others.
constexpr qint64 kRecentJobs = 500;

// A printing job still counts as waiting, so a printer in the middle of a job is never reported
// idle.
bool isWaiting(const PrintJob& j) {
    return j.state == PrintJobState::Queued || j.state == PrintJobState::Printing;
}

// The two waiting states, each quoted, ready for an SQL IN list.
QString waitingStates() {
    return QuotStr(PrintJobState::Queued) + u',' + QuotStr(PrintJobState::Printing);
}

// A NULL column becomes an invalid QDateTime, which the pages show as "-".
QDateTime dateOrNull(const DbResult& row, int column) {
    const QVariant v = row.value(column);
    return v.isNull() ? QDateTime() : v.toDateTime();
}

// This server's jobs matching the condition, in id order, without documents.
bool readJobs(DbConnection& db, const QString& condition, QList<PrintJob>* jobs, QString* why) {
    // The condition is appended after AND as SQL text, unquoted. The column indexes read below
    // follow the order of this SELECT list.
    DbResult r = db.execute(QStringLiteral("SELECT JobID, CreatedTime, QueuedTime, Printer, Kind, OrderPID, "
                                           "OrderTime, KPort, TicketMark, JobState, Attempts, LastError, "
                                           "DeliveredTime FROM PRINTJOB WHERE ServerId = ") +
                            QuotStr(localPrintServerId()) + QStringLiteral(" AND ") + condition +
                            QStringLiteral(" ORDER BY JobID"));
    // jobs is appended to and never cleared, and why may be null.
    if (!r.ok()) {
        if (why) *why = r.error().description;
        return false;
    }
    while (r.next()) {
        PrintJob j;
        j.id = r.value(0).toLongLong();
        j.created = dateOrNull(r, 1);
        j.queued = dateOrNull(r, 2);
        j.printer = r.text(3);
        j.kind = r.text(4);
        j.orderPID = r.text(5);
        j.orderTime = r.text(6);
        j.kport = r.text(7);
        j.ticketMark = r.text(8);
        j.state = r.text(9);
        j.attempts = r.value(10).toInt();
        j.lastError = r.text(11);
        j.delivered = dateOrNull(r, 12);
        // The query already filtered on this server, so the id is set without reading the column.
        j.serverId = localPrintServerId();
        jobs->append(j);
    }
    r.close();
    return true;
}

// Used as the map key everywhere in printers(), so INI keys, backup chain names and job printer
// names meet on one entry. For example, when rawPortTarget finds a target for "lpt1", both it and
// "LPT1" key as "LPT1".
QString printerKey(const QString& printer) {
    // Port names are one printer whatever their letter case; CUPS queue names are exact.
    return rawPortTarget(printer).isEmpty() ? printer : printer.toUpper();
}

} // namespace

// Walks the jobs once. It counts each state, splits the jobs into waiting and finished, keeps the
// last non-empty error, and notes the state of the last job seen.
PrinterView summarisePrinter(const QString& name, const QList<PrintJob>& jobs) {
    PrinterView p;
    p.name = name;
    p.target = rawPortTarget(name);
    // A name with no raw port target is taken as a CUPS queue.
    if (p.target.isEmpty()) p.target = QStringLiteral("CUPS queue ") + name;
    const PrintJob* oldest = nullptr;
    QString lastState;
    QList<PrintJob> finished;
    for (const PrintJob& j : jobs) {
        ++p.counts[j.state];
        if (isWaiting(j)) {
            // The first waiting job in id order is the oldest one. oldest points into jobs, which
            // outlives this function.
            if (++p.waiting == 1) oldest = &j;
            p.jobs.append(j);
        } else {
            finished.append(j);
        }
        // Later jobs overwrite earlier ones, so lastError is the error of the highest-id job that
        // has one, even if that job is now done.
        if (!j.lastError.isEmpty()) p.lastError = j.lastError;
        lastState = j.state;
    }
    // With no waiting job, the state is "last job failed" only when the last job in id order
    // failed, and "idle" otherwise. With a waiting job, it is "NOT PRINTING" when the oldest has
    // been tried and carries an error, and "printing" otherwise. For example, an oldest queued job
    // with attempts 2 and an error gives "NOT PRINTING" with up false.
    if (!oldest)
        p.state =
            lastState == PrintJobState::Failed ? QStringLiteral("last job failed") : QStringLiteral("idle");
    else if (oldest->attempts > 0 && !oldest->lastError.isEmpty())
        p.state = QStringLiteral("NOT PRINTING");
    else
        p.state = QStringLiteral("printing");
    p.up = p.state != QLatin1String("NOT PRINTING");
    if (oldest) {
        p.oldestId = oldest->id;
        p.oldestOrder = oldest->orderPID;
        p.oldestSince = oldest->queued;
    }
    // The newest finished jobs, newest first.
    for (qsizetype i = finished.size() - 1; i >= 0 && finished.size() - i <= kFinishedJobsShown; --i)
        p.jobs.append(finished[i]);
    return p;
}

WebData::WebData(QString iniFile, QString folder, QString prog)
    : iniFile_(std::move(iniFile)), folder_(std::move(folder)), prog_(std::move(prog)) {}

WebData::~WebData() = default;

// An open connection is reused. A ShopDatabase that fails to initialise is dropped, so the next
// call tries again from scratch. One whose connection is found closed is kept, and only the table
// check below is repeated.
bool WebData::open(QString* why) {
    if (shop_ && shop_->main.isOpen()) return true;
    if (!shop_) {
        shop_ = std::make_unique<ShopDatabase>();
        if (!shop_->InitINIgCNT(iniFile_)) {
            if (why)
                *why =
                    QStringLiteral("cannot open the shop database: ") + shop_->main.displayConnectionString();
            shop_.reset();
            return false;
        }
        shop_->main.setRole(QStringLiteral("web"));
    }
    OpError error;
    // Runs on the first open and again whenever the connection was found closed.
    if (!ensurePrintJobTable(shop_->main, &error)) {
        if (why) *why = error.description;
        return false;
    }
    return true;
}

// Builds one PrinterView per printer key. The keys come from raw ports in INI [PORTS], printers
// with a backup chain, printers of waiting or recent jobs, and any printer that appears in the
// table at all, so a printer with no recent jobs still shows with its counts.
bool WebData::printers(QList<PrinterView>* printers, QString* why) {
    if (!open(why)) return false;
    DbConnection& db = shop_->main;
    const QString server = QuotStr(localPrintServerId());
    DbResult newest =
        db.execute(QStringLiteral("SELECT MAX(JobID) FROM PRINTJOB WHERE ServerId = ") + server);
    if (!newest.ok()) {
        if (why) *why = newest.error().description;
        return false;
    }
    // An empty table yields 0, so the window below becomes JobID > -500 and takes everything.
    const qint64 last = newest.next() ? newest.value(0).toLongLong() : 0;
    newest.close();
    QList<PrintJob> jobs;
    // Waiting jobs of any age plus the newest kRecentJobs ids. For example, with last at 1200 the
    // condition reads JobID > 700.
    if (!readJobs(db,
                  QStringLiteral("(JobState IN (") + waitingStates() + QStringLiteral(") OR JobID > ") +
                      QString::number(last - kRecentJobs) + u')',
                  &jobs, why))
        return false;
    QMap<QString, QList<PrintJob>> byPrinter;
    // operator[] alone inserts an empty list, so a mapped port is listed even with no jobs.
    for (const QString& key : ReadIniKeys(iniFile_, QStringLiteral("PORTS")))
        if (!rawPortTarget(key).isEmpty()) byPrinter[key.toUpper()];
    const BackupChains chains = BackupChains::fromIni(iniFile_);
    for (const QString& key : chains.printersWithBackup())
        byPrinter[printerKey(key)];
    // jobs arrive in id order, so each printer's list stays in id order, as summarisePrinter
    // needs.
    for (const PrintJob& j : jobs)
        byPrinter[printerKey(j.printer)].append(j);
    // Every job in the table, counted by the index.
    DbResult counts =
        db.execute(QStringLiteral("SELECT Printer, JobState, COUNT(*) FROM PRINTJOB WHERE ServerId = ") +
                   server + QStringLiteral(" GROUP BY Printer, JobState"));
    if (!counts.ok()) {
        if (why) *why = counts.error().description;
        return false;
    }
    // Counts cover the whole table, not just the window. Raw port names that differ only in case
    // add into one key.
    QMap<QString, QMap<QString, int>> counted;
    while (counts.next()) {
        const QString printer = printerKey(counts.text(0));
        byPrinter[printer];
        counted[printer][counts.text(1)] += counts.value(2).toInt();
    }
    counts.close();
    printers->clear();
    for (auto it = byPrinter.cbegin(); it != byPrinter.cend(); ++it) {
        PrinterView p = summarisePrinter(it.key(), it.value());
        // Replaces the counts summarisePrinter made from the windowed jobs with the counts for the
        // whole table.
        p.counts = counted.value(it.key());
        p.chain = chains.chainOf(it.key()).mid(1); // the printer itself comes first
        printers->append(p);
    }
    return true;
}

// The business day comes from the OPDATE parameter when it parses as a valid date, and is today's
// date otherwise. Orders are read newest first, then their items, then the print jobs of the
// listed orders.
bool WebData::todaysOrders(DayOrders* day, QString* why) {
    if (!open(why)) return false;
    DbConnection& db = shop_->main;
    QString value;
    const QDate opDate = getParamValue(db, QStringLiteral("OPDATE"), value) ? dateOfValue(value) : QDate();
    day->businessDay =
        (opDate.isValid() ? opDate : QDate::currentDate()).toString(QStringLiteral("yyyy/MM/dd"));
    day->orders.clear();
    // Reset here, so a reused DayOrders does not carry an old list or total over.
    day->amount = 0;
    const QString date = QuotDate(day->businessDay, db.dialect().DateQuote);
    DbResult h = db.execute(QStringLiteral("SELECT OrderPID, TblName, OrderAmt, CustTotal, RNo FROM ORDERH "
                                           "WHERE OrderDate = ") +
                            date + QStringLiteral(" ORDER BY RNo DESC"));
    if (!h.ok()) {
        if (why) *why = h.error().description;
        return false;
    }
    QHash<QString, qsizetype> index;
    while (h.next()) {
        OrderView o;
        o.orderPID = h.text(0);
        o.table = h.text(1);
        o.amount = h.value(2).toDouble();
        o.guests = h.value(3).toInt();
        day->amount += o.amount;
        // Only the first kOrdersShown rows by RNo descending are listed and indexed; later rows
        // still count toward the amount.
        if (day->orders.size() >= kOrdersShown) continue;
        index.insert(o.orderPID, day->orders.size());
        day->orders.append(o);
    }
    h.close();
    DbResult i =
        db.execute(QStringLiteral("SELECT OrderPID, OrderTime, ItemName, Qty, Amt, KPort, KPMark FROM "
                                  "ORDERI WHERE OrderDate = ") +
                   date + QStringLiteral(" ORDER BY RNo"));
    if (!i.ok()) {
        if (why) *why = i.error().description;
        return false;
    }
    while (i.next()) {
        // Items of orders that are not listed (past the cap) are skipped.
        const auto at = index.constFind(i.text(0));
        if (at == index.cend()) continue;
        OrderView& o = day->orders[*at];
        OrderItemView item{i.text(1), i.text(2), i.value(3).toDouble(), i.value(4).toDouble(),
                           i.text(5), i.text(6)};
        // The order's time is the smallest orderTime string among its items.
        if (o.time.isEmpty() || item.orderTime < o.time) o.time = item.orderTime;
        o.items.append(item);
    }
    i.close();
    // With no listed orders, the job query is skipped, since its IN list would be empty.
    if (index.isEmpty()) return true;
    QStringList pids;
    for (auto it = index.cbegin(); it != index.cend(); ++it)
        pids << QuotStr(it.key());
    QList<PrintJob> jobs;
    if (!readJobs(db, QStringLiteral("OrderPID IN (") + pids.join(u',') + u')', &jobs, why)) return false;
    for (const PrintJob& j : jobs) {
        // A job without an order cannot be a ticket.
        if (j.orderPID.isEmpty()) continue;
        const auto at = index.constFind(j.orderPID);
        // The same table's order of an earlier day has its own jobs.
        if (at != index.cend() &&
            j.created.date() >= QDate::fromString(day->businessDay, QStringLiteral("yyyy/MM/dd")))
            day->orders[*at].tickets.append(j);
    }
    return true;
}

// Runs the command-line job change on this object's own connection, with both output streams going
// into one string. If open fails, it returns status 1 with the reason as the output.
int WebData::changeJob(const QStringList& arguments, QString* output) {
    QString text;
    QTextStream out(&text);
    QString why;
    if (!open(&why)) {
        *output = why;
        return 1;
    }
    const int status = changePrintJob(OperatorHome{folder_, prog_}, *shop_, arguments, out, out);
    out.flush();
    *output = text.trimmed();
    return status;
}

// *waiting is zeroed before anything else, so it reads 0 after any early failure.
bool WebData::showScreenCards(const QStringList& ports, int limit, QList<ScreenCardRow>* cards, int* waiting,
                              QString* why) {
    *waiting = 0;
    if (!open(why)) return false;
    DbConnection& db = shop_->main;
    OpError error;
    if (!oldestOpenScreenCards(db, localPrintServerId(), ports, limit, cards, waiting, &error)) {
        if (why) *why = error.description;
        return false;
    }
    // One write for all the new ones: the service stores orders on the same database meanwhile.
    QList<qint64> queued;
    // Only cards still queued need the write; cards already shown are left as they are.
    for (const ScreenCardRow& card : std::as_const(*cards))
        if (card.state == PrintJobState::Queued) queued << card.jobId;
    if (!markScreenJobsShown(db, queued, nullptr, &error)) {
        if (why) *why = error.description;
        return false;
    }
    // After the write succeeds, every returned card reads as shown, matching the table.
    for (ScreenCardRow& card : *cards)
        card.state = PrintJobState::Shown;
    return true;
}

// A failed query and a card that was not bumped both return false; only the failed query sets why.
bool WebData::bumpScreenCard(const QStringList& ports, qint64 jobId, QString* why) {
    if (!open(why)) return false;
    OpError error;
    bool bumped = false;
    if (!bumpShownScreenJob(shop_->main, localPrintServerId(), ports, jobId, QDateTime::currentDateTime(),
                            &bumped, &error)) {
        if (why) *why = error.description;
        return false;
    }
    return bumped;
}

// *jobId is zeroed first and is set only when a card actually changed back.
bool WebData::recallScreenCard(const QStringList& ports, qint64* jobId, QString* why) {
    *jobId = 0;
    if (!open(why)) return false;
    DbConnection& db = shop_->main;
    OpError error;
    qint64 last = 0;
    if (!lastBumpedScreenJob(db, localPrintServerId(), ports, &last, &error)) {
        if (why) *why = error.description;
        return false;
    }
    // No bumped card of these ports is found: success, with *jobId left at 0.
    if (last == 0) return true;
    bool changed = false;
    // Puts the last bumped card back to shown. When the call reports no change, *jobId stays 0
    // while the result is still true.
    if (!setScreenJobState(db, last, PrintJobState::Done, PrintJobState::Shown, QDateTime(), &changed,
                           &error)) {
        if (why) *why = error.description;
        return false;
    }
    if (changed) *jobId = last;
    return true;
}

} // namespace tcpsrv
