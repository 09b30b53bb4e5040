#include "protocol/OrderWriter.h"

#include "base/BackgroundShare.h"
#include "db/DbConnection.h"
#include "db/DbDialect.h"
#include "db/ShopDatabase.h"
#include "logs/ErrorLog.h"
#include "printing/forms/ReceiptPrinter.h"
#include "printing/forms/SlipPrinter.h"
#include "printing/spool/PrintJobBatch.h"
#include "printing/spool/PrintJobQueue.h"

#include <QCoreApplication>

#include <exception>
#include <optional>
#include <span>
#include <utility>

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

// A fault that escaped a task, as its answer.
struct TaskFault {
    OpError error;
};

} // namespace

// The writer's side on its own thread: the connection and the desk on it.
class OrderWriterWorker : public QObject {
public:
    OrderWriterWorker(OrderWriter& owner, const BusinessDay& day, std::function<void()> wakeUp)
        : owner_(owner), day_(day) {
        queue_.setWakeUp(std::move(wakeUp));
    }

    void open(const QString& connectionString, const QString& menuConnectionString,
              const std::shared_ptr<LinkStates>& links) {
        db_.setRole(u"main"_s); // the operator knows the GCNT database by this name
        if (links) db_.noteLinkIn(links, u"order writer"_s);
        // The service's commits are on every order's path; the spooler's
        // connection keeps the journal short.
        db_.setRareCheckpoints(true);
        ConnectADO(connectionString, db_);
        const QString kind = db_.kindKey();
        // Orders that waited together share one transaction and one flush.
        // SQL Server keeps one transaction for each order.
        groupCommit_ = kind == u"SQLITE" || isPostgresKind(kind);
        if (menuConnectionString.isEmpty()) return;
        menu_.setRole(u"menu"_s);
        ConnectADO(menuConnectionString, menu_);
        desk_.menu = &menu_;
    }

    void store(quint64 id, const QList<StoreJob>& jobs) {
        QList<IntakeStored> outcomes;
        outcomes.reserve(jobs.size());
        while (outcomes.size() < jobs.size()) {
            const qsizetype first = outcomes.size();
            if (groupCommit_ && jobs.size() - first > 1)
                outcomes.append(storeTogether(jobs, first));
            else
                outcomes.append(storeOne(jobs[first]));
            // A group ends at a request that failed for a while, with those
            // before it committed and their rows let go (or, broken as a
            // whole, holds them all). Such a request is stored again before
            // the ones after it, so they are still stored and numbered in the
            // order they came.
            for (qsizetype k = first; k < outcomes.size(); ++k)
                storeAgainIfItFailedForAWhile(jobs[k], outcomes[k]);
        }
        owner_.answer(id, std::move(outcomes), day_.NumberingDay);
    }

    void run(quint64 id, const OrderWriter::Task& task, bool background) {
        std::optional<BackgroundShare> share;
        if (background) share.emplace();
        std::any result;
        try {
            result = task(desk_);
        } catch (const std::exception& e) {
            result =
                TaskFault{OpError{ErrNo::InvalidCall, QString::fromLocal8Bit(e.what()), u"OrderWriter"_s}};
        } catch (...) {
            result = TaskFault{OpError{ErrNo::InvalidCall, u"unknown fault"_s, u"OrderWriter"_s}};
        }
        owner_.answer(id, std::move(result), day_.NumberingDay);
    }

private:
    IntakeStored storeOne(const StoreJob& job) {
        try {
            return job.work(desk_, job.intakeId);
        } catch (const std::exception& e) {
            return IntakeStored::failedWith(
                OpError{ErrNo::InvalidCall, QString::fromLocal8Bit(e.what()), job.label});
        } catch (...) {
            return IntakeStored::failedWith(OpError{ErrNo::InvalidCall, u"unknown fault"_s, job.label});
        }
    }

    // A request that failed for a reason that goes away when it is stored
    // again. Nothing of such a request was kept (its savepoint or
    // transaction was rolled back).
    //
    // Another program writing the same number rows (another server on the
    // same database) can take them, or the locks of the tables its orders
    // are for, in the opposite order of a transaction here; the engine then
    // stops one side's statement, and what the request wrote after it fails
    // as well.
    //
    // A program that changes a table's columns (an update of the shop's
    // other software) makes PostgreSQL refuse a statement this connection
    // prepared before on that table, if its rows would now have other
    // columns (SQLSTATE 0A000). The failed statement is not kept, so the
    // request stored again prepares it anew; each attempt clears one such
    // statement.
    static bool failedForAWhile(const IntakeStored& outcome) {
        if (outcome.stored) return false;
        for (const OpError& e : outcome.errors) {
            const QString& text = e.description;
            if (text.contains(u"40P01"_s) || text.contains(u"25P02"_s) || text.contains(u"0A000"_s) ||
                text.contains(u"deadlock detected"_s, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }

    // Such a request is stored again on its own, once its group has
    // committed and let go of its rows, so the other side can finish.
    void storeAgainIfItFailedForAWhile(const StoreJob& job, IntakeStored& outcome) {
        constexpr int kAttempts = 5;
        for (int attempt = 0; attempt < kAttempts && failedForAWhile(outcome); ++attempt)
            outcome = storeOne(job);
    }

    // One transaction for the group, a savepoint for each request, from the
    // first one given. The group ends after a request that failed for a
    // while: the outcomes are those of the requests taken. A savepoint
    // statement that fails leaves the group in an unknown state: nothing of
    // it is committed, and every request has an outcome.
    QList<IntakeStored> storeTogether(const QList<StoreJob>& all, qsizetype first) {
        const std::span<const StoreJob> jobs(all.constData() + first,
                                             static_cast<size_t>(all.size() - first));
        QList<IntakeStored> outcomes;
        outcomes.reserve(static_cast<qsizetype>(jobs.size()));
        // Jobs written by the group are announced once, after its commit.
        PrintJobBatch group(queue_);
        if (!group.began()) {
            for (const StoreJob& job : jobs)
                outcomes.append(IntakeStored::failedWith(group.error().by(job.label)));
            return outcomes;
        }
        std::optional<OpError> broken;
        for (size_t i = 0; i < jobs.size() && !broken; ++i) {
            const QString savepoint = u"intake_%1"_s.arg(i + 1);
            if (const DbResult begun = db_.execute(u"SAVEPOINT "_s + savepoint); !begun.ok()) {
                broken = begun.error();
                break;
            }
            IntakeStored outcome = storeOne(jobs[i]);
            const QString end = outcome.stored ? u"RELEASE SAVEPOINT "_s : u"ROLLBACK TO SAVEPOINT "_s;
            if (const DbResult ended = db_.execute(end + savepoint); !ended.ok()) broken = ended.error();
            const bool cut = failedForAWhile(outcome);
            outcomes.append(std::move(outcome));
            if (cut) break;
        }
        if (broken) {
            for (size_t k = 0; k < jobs.size(); ++k) {
                const auto at = static_cast<qsizetype>(k);
                if (at >= outcomes.size()) {
                    outcomes.append(IntakeStored::failedWith(broken->by(jobs[k].label)));
                } else if (outcomes[at].stored) {
                    outcomes[at].stored = false;
                    outcomes[at].errors.append(broken->by(jobs[k].label));
                }
            }
            return outcomes; // the group's guard rolls it all back
        }
        if (const Expected<void> committed = group.commit(); !committed) {
            for (qsizetype k = 0; k < outcomes.size(); ++k) {
                if (!outcomes[k].stored) continue;
                outcomes[k].stored = false;
                outcomes[k].errors.append(committed.error().by(jobs[static_cast<size_t>(k)].label));
            }
        }
        return outcomes;
    }

    OrderWriter& owner_;
    DbConnection db_;
    DbConnection menu_;
    BusinessDay day_;
    PrintJobQueue queue_{db_};
    ReceiptPrinter receiptPrinter_{db_, day_, queue_};
    SlipPrinter slipPrinter_{db_, day_, queue_};
    OrderDesk desk_{db_, day_, queue_, receiptPrinter_, slipPrinter_};
    bool groupCommit_ = false;
};

OrderWriter::OrderWriter(BusinessDay& day, QObject* parent) : QObject(parent), day_(day) {
    thread_.setObjectName(u"order-writer"_s);
}

OrderWriter::~OrderWriter() {
    stop();
}

void OrderWriter::start(const QString& connectionString, const QString& menuConnectionString,
                        std::function<void()> wakeUp, std::shared_ptr<LinkStates> links) {
    if (worker_) return;
    worker_ = new OrderWriterWorker(*this, day_, std::move(wakeUp));
    worker_->moveToThread(&thread_);
    thread_.start();
    OrderWriterWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker_,
        [worker, connectionString, menuConnectionString, links = std::move(links)] {
            worker->open(connectionString, menuConnectionString, links);
        },
        Qt::QueuedConnection);
}

void OrderWriter::stop() {
    if (!worker_) return;
    // An answer may hand over more work (the next group of stores).
    while (!waiting_.empty())
        finishWork();
    // The connection is closed on the thread that opened it.
    OrderWriterWorker* worker = std::exchange(worker_, nullptr);
    QMetaObject::invokeMethod(
        worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

quint64 OrderWriter::keep(Then then) {
    const quint64 id = nextId_++;
    waiting_.emplace(id, std::move(then));
    return id;
}

void OrderWriter::store(QList<StoreJob> jobs, GroupDone done) {
    const quint64 id = keep([done = std::move(done)](const std::any& result) {
        if (const auto* outcomes = std::any_cast<QList<IntakeStored>>(&result)) done(*outcomes);
    });
    if (!worker_) {
        QList<IntakeStored> outcomes;
        for (const StoreJob& job : jobs)
            outcomes.append(IntakeStored::failedWith(
                OpError{ErrNo::Database, u"the order writer is not running"_s, job.label}));
        QMetaObject::invokeMethod(
            this, [this, id, outcomes] { answer(id, outcomes, day_.NumberingDay); }, Qt::QueuedConnection);
        return;
    }
    OrderWriterWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker_, [worker, id, jobs = std::move(jobs)] { worker->store(id, jobs); }, Qt::QueuedConnection);
}

void OrderWriter::run(Task task, Then then) {
    hand(std::move(task), std::move(then), false);
}

void OrderWriter::runInBackground(Task task, Then then) {
    hand(std::move(task), std::move(then), true);
}

void OrderWriter::hand(Task task, Then then, bool background) {
    const quint64 id = keep(std::move(then));
    if (!worker_) {
        const TaskFault fault{
            OpError{ErrNo::Database, u"the order writer is not running"_s, u"OrderWriter"_s}};
        QMetaObject::invokeMethod(
            this, [this, id, fault] { answer(id, fault, day_.NumberingDay); }, Qt::QueuedConnection);
        return;
    }
    OrderWriterWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker_, [worker, id, task = std::move(task), background] { worker->run(id, task, background); },
        Qt::QueuedConnection);
}

void OrderWriter::finishWork() {
    if (worker_ && thread_.isRunning())
        QMetaObject::invokeMethod(
            worker_, [] {}, Qt::BlockingQueuedConnection);
    // The answers wait in this thread's queue; only they are taken.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void OrderWriter::answer(quint64 id, std::any result, const QString& numberingDay) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, id, result = std::move(result), numberingDay] { answer(id, result, numberingDay); },
            Qt::QueuedConnection);
        return;
    }
    day_.NumberingDay = numberingDay;
    const auto found = waiting_.find(id);
    if (found == waiting_.end()) return;
    Then then = std::move(found->second);
    waiting_.erase(found);
    // A fault that escaped a task is written here; its answer is nothing.
    if (const auto* fault = std::any_cast<TaskFault>(&result)) {
        writeErrorEntry(fault->error, u"OrderWriter"_s);
        then(std::any());
        return;
    }
    then(result);
}

} // namespace tcpsrv
