#include "protocol/OrderIntake.h"

#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "logs/HomeDisk.h"
#include "orders/IntakeWriter.h"
#include "protocol/PendingReply.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

const QString kLabel = u"IntakeJournal"_s;

// A test's hook: the process ends once the reply's bytes have left.
void killOnceSent(const std::shared_ptr<PendingReply>& reply) {
    if (reply->waitingOutputBytes() == 0) std::raise(SIGKILL);
    QTimer::singleShot(1, [reply] { killOnceSent(reply); });
}

// The operator hears of a failure of the journal, unless the home's full
// disk has told them already (and says when it has room again).
void warnUnlessDiskFull(const OpError& error) {
    if (HomeDisk::full())
        QuietError(kLabel, error);
    else
        LoudError(kLabel, error);
}

// Where the failures of a store end that no routine claimed.
const QString kStoreLabel = u"fmTCPSrv_MsgOrdreB"_s;

} // namespace

OrderIntake::OrderIntake(OrderWriter& orders, QObject* parent) : QObject(parent), orders_(orders) {
    killAfterStores_ = qEnvironmentVariableIntValue("TCPSRV_TEST_KILL_AFTER_STORES");
    killAfterFailureReply_ = qEnvironmentVariableIntValue("TCPSRV_TEST_KILL_AFTER_FAILURE_REPLY") > 0;
}

// Requests still on their way when it goes end as failures (their replies
// say so); one already on disk is stored by the next start of service.
OrderIntake::~OrderIntake() {
    if (writer_) {
        writeMarks();
        writer_->waitForWrites();
        QCoreApplication::sendPostedEvents(writer_.get(), QEvent::MetaCall);
        writer_.reset();
    }
    abandonHeldFailures();
}

void OrderIntake::start(const QString& path, int keepDays) {
    if (writer_) return;
    writer_ = std::make_unique<IntakeWriter>(path, keepDays);
    connect(writer_.get(), &IntakeWriter::appended, this, &OrderIntake::written);
    connect(writer_.get(), &IntakeWriter::failuresKept, this, &OrderIntake::failuresKept);
    connect(writer_.get(), &IntakeWriter::failed, this,
            [](const OpError& error) { warnUnlessDiskFull(error.by(kLabel)); });
    connect(writer_.get(), &IntakeWriter::purged, this,
            [](int rows) { WriteFGLog(u"INTAKE"_s, u"intake journal: %1 old rows deleted"_s.arg(rows)); });
    writer_->start();
}

void OrderIntake::submit(IntakeRequest request, std::shared_ptr<PendingReply> reply, QString ack,
                         IntakeWork work, QString label) {
    QElapsedTimer since;
    since.start();
    waiting_.push_back(Entry{std::move(request), std::move(reply), std::move(ack), std::move(work),
                             std::move(label), since, QString()});
    ++pending_;
    emit pendingChanged(pending_);
    scheduleFlush();
}

// Taken up on the loop's next turn: every request read in this turn goes
// with the same flush.
void OrderIntake::scheduleFlush() {
    if (flushScheduled_) return;
    flushScheduled_ = true;
    QMetaObject::invokeMethod(this, &OrderIntake::flush, Qt::QueuedConnection);
}

void OrderIntake::flush() {
    flushScheduled_ = false;
    // One batch on its way at a time; the next gathers meanwhile.
    if (waiting_.empty() || !writing_.empty()) return;
    const quint64 batch = nextBatch_++;
    QList<IntakeRequest> requests;
    requests.reserve(static_cast<qsizetype>(waiting_.size()));
    for (const Entry& e : waiting_)
        requests.append(e.request);
    writing_.emplace(batch, std::move(waiting_));
    waiting_.clear();
    if (marksFailing_) {
        written(batch, {}, u"the outcomes of failed requests cannot be kept"_s);
    } else if (writer_) {
        writer_->append(batch, requests);
    } else {
        written(batch, {}, u"intake journal not started"_s);
    }
}

void OrderIntake::written(quint64 batch, const QStringList& ids, const QString& failure) {
    auto found = writing_.find(batch);
    if (found == writing_.end()) return;
    std::deque<Entry> entries = std::move(found->second);
    writing_.erase(found);
    const bool kept = failure.isEmpty() && ids.size() == static_cast<qsizetype>(entries.size());
    if (!kept) {
        refuse(entries, failure);
    } else {
        if (journalFailing_ && !diskTold_) WriteFGLog(u"INTAKE"_s, u"intake journal takes requests again"_s);
        journalFailing_ = false;
        diskTold_ = false;
        qsizetype i = 0;
        for (Entry& e : entries) {
            e.reply->send(e.ack);
            emit acknowledged(e.request.command, static_cast<double>(e.since.nsecsElapsed()) / 1e9);
            e.id = ids[i++];
            toStore_.push_back(std::move(e));
        }
        sendStores();
    }
    if (!waiting_.empty()) flush();
}

// The clients hear at once that these requests were not taken. The operator
// is warned once; while the journal stays broken each batch is one quiet
// entry.
void OrderIntake::refuse(std::deque<Entry>& entries, const QString& failure) {
    const OpError error{ErrNo::FileAccess, u"%1 requests not kept: %2"_s.arg(entries.size()).arg(failure),
                        kLabel};
    if (journalFailing_ || marksFailing_) {
        QuietError(kLabel, error);
    } else {
        diskTold_ = HomeDisk::full().has_value();
        warnUnlessDiskFull(error);
    }
    journalFailing_ = true;
    for (Entry& e : entries) {
        e.reply->send(e.ack);
        e.reply->fail(QString());
    }
    pending_ -= static_cast<qsizetype>(entries.size());
    emit pendingChanged(pending_);
}

// Everything acknowledged goes to the writer as one group, while it has
// none; what is acknowledged meanwhile waits for the next.
void OrderIntake::sendStores() {
    if (toStore_.empty() || !storing_.empty()) return;
    storing_ = std::exchange(toStore_, {});
    QList<StoreJob> jobs;
    jobs.reserve(static_cast<qsizetype>(storing_.size()));
    for (const Entry& e : storing_)
        jobs.append(StoreJob{e.id, e.label, e.work});
    orders_.store(std::move(jobs), [this](const QList<IntakeStored>& outcomes) { storedGroup(outcomes); });
}

void OrderIntake::storedGroup(const QList<IntakeStored>& outcomes) {
    std::deque<Entry> group = std::exchange(storing_, {});
    qsizetype i = 0;
    for (Entry& e : group) {
        const IntakeStored outcome = i < outcomes.size() ? outcomes[i] : IntakeStored();
        ++i;
        finishOne(e.id, outcome);
        emit settled(e.request.command, outcome.stored, static_cast<double>(e.since.nsecsElapsed()) / 1e9);
        writeErrorEntries(outcome.errors, kStoreLabel);
        if (outcome.stored) {
            e.reply->succeed();
        } else {
            // Its client hears of it once the failed mark is on disk.
            const QString id = e.id;
            heldFailures_.emplace(id, std::make_pair(std::move(e), outcome.failure));
        }
    }
    sendStores();
}

void OrderIntake::finishOne(const QString& id, const IntakeStored& outcome) {
    if (killAfterStores_ > 0 && ++stores_ >= killAfterStores_) std::raise(SIGKILL);
    marks_.append(outcome.stored ? IntakeMark{id, IntakeState::Stored, QString()}
                                 : IntakeMark{id, IntakeState::Failed, outcome.why()});
    --pending_;
    emit pendingChanged(pending_);
    scheduleMarks();
}

void OrderIntake::failuresKept(const QStringList& ids, const QString& failure) {
    if (!failure.isEmpty()) {
        // Nothing more is taken until the marks can be written: a request
        // taken now could fail the same way.
        const OpError error{ErrNo::FileAccess,
                            u"the outcome of %1 failed requests cannot be kept: %2; "
                            "no order is taken until it can"_s.arg(ids.size())
                                .arg(failure),
                            kLabel};
        if (!marksFailing_) {
            if (!journalFailing_) diskTold_ = HomeDisk::full().has_value();
            warnUnlessDiskFull(error);
        }
        marksFailing_ = true;
        return;
    }
    if (marksFailing_) {
        marksFailing_ = false;
        journalFailing_ = false;
        if (!diskTold_) WriteFGLog(u"INTAKE"_s, u"intake journal takes requests again"_s);
        diskTold_ = false;
    }
    for (const QString& id : ids) {
        auto held = heldFailures_.find(id);
        if (held == heldFailures_.end()) continue;
        const std::shared_ptr<PendingReply> reply = held->second.first.reply;
        reply->fail(held->second.second);
        heldFailures_.erase(held);
        if (killAfterFailureReply_) killOnceSent(reply);
    }
}

// What is still held when intake ends was never told: its request stays
// received in the journal, and the next start of service settles it.
void OrderIntake::abandonHeldFailures() {
    for (auto& [id, held] : heldFailures_)
        held.first.reply->abandon();
    heldFailures_.clear();
}

void OrderIntake::scheduleMarks() {
    if (marksScheduled_) return;
    marksScheduled_ = true;
    QMetaObject::invokeMethod(this, &OrderIntake::writeMarks, Qt::QueuedConnection);
}

void OrderIntake::writeMarks() {
    marksScheduled_ = false;
    if (marks_.isEmpty() || !writer_) return;
    writer_->mark(std::exchange(marks_, {}));
}

void OrderIntake::close() {
    // What was taken is written now, without waiting for the loop: the
    // clients get their acknowledgements, and their stores are queued.
    if (writer_) {
        flush();
        writer_->waitForWrites();
        // The writer's answers wait in this thread's queue; only they are taken.
        QCoreApplication::sendPostedEvents(writer_.get(), QEvent::MetaCall);
        flush();
        writer_->waitForWrites();
        QCoreApplication::sendPostedEvents(writer_.get(), QEvent::MetaCall);
    }
    // Whatever is left was never acknowledged: those clients hear it failed.
    qsizetype dropped = static_cast<qsizetype>(waiting_.size());
    for (auto& [batch, entries] : writing_) {
        dropped += static_cast<qsizetype>(entries.size());
        for (Entry& e : entries)
            e.reply->fail(QString());
    }
    for (Entry& e : waiting_)
        e.reply->fail(QString());
    writing_.clear();
    waiting_.clear();
    if (dropped == 0) return;
    pending_ -= dropped;
    emit pendingChanged(pending_);
}

void OrderIntake::settle() {
    close();
    while (!toStore_.empty() || !storing_.empty()) {
        sendStores();
        orders_.finishWork();
    }
    if (!writer_) return;
    writeMarks();
    writer_->waitForWrites();
    // The failure replies whose marks are now on disk go out.
    QCoreApplication::sendPostedEvents(writer_.get(), QEvent::MetaCall);
}

void OrderIntake::stop() {
    settle();
    writer_.reset();
    abandonHeldFailures();
}

} // namespace tcpsrv
