#pragma once

#include "base/ErrorRecord.h"
#include "orders/IntakeJournal.h"
#include "protocol/OrderWriter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace tcpsrv {

class IntakeWriter;
class PendingReply;

// The door of the order requests (ORDERB, RTNODR): a request is kept on
// disk in the intake journal before its acknowledgement leaves, and only
// then queued for the shop database. The requests read in one turn of the
// event loop go to the journal together (one disk flush); while one batch
// is being written the next gathers, so the flushes keep pace with any
// number of terminals. Once its batch is on disk each request gets its
// acknowledgement and its store is queued for the order writer; when the
// journal could not keep it, the client gets the acknowledgement and at
// once the command's failure envelope, and nothing is stored. The stores
// go to the writer the same way: everything acknowledged while the writer
// stores one group is its next group. After the store the journal row is
// marked stored or failed; the marks of a turn go together too. A failure
// reply waits until the row's failed mark is on disk: a request whose
// client heard it failed is never stored by a later start of service.
// While such a mark cannot be written, no request is taken (each gets its
// acknowledgement and at once its failure envelope); intake resumes by
// itself as soon as the journal takes the marks again.
//
// Lives on the service thread; the journal is written by an IntakeWriter
// on its own thread, the shop database by the OrderWriter on its own.
class OrderIntake : public QObject {
    Q_OBJECT
public:
    explicit OrderIntake(OrderWriter& orders, QObject* parent = nullptr);
    ~OrderIntake() override;

    // Starts writing to the journal at path, which the start of service
    // has opened and proved writable (and replayed).
    void start(const QString& path, int keepDays);
    bool running() const { return writer_ != nullptr; }
    // Ends intake for a stop of service: the requests taken so far are
    // written and acknowledged and their stores queued. Nothing is stored
    // here.
    void close();
    // Everything taken is kept, acknowledged, stored and its outcome
    // written, now: close(), then every store done. Intake goes on
    // afterwards (a restart that failed leaves the service running).
    void settle();
    // settle(), then the journal's thread ends.
    void stop();

    // reply is the request's deferred reply, ack its acknowledgement;
    // label names the command's routine (a failure of its group's commit).
    void submit(IntakeRequest request, std::shared_ptr<PendingReply> reply, QString ack, IntakeWork work,
                QString label);

    // Requests taken and not yet stored or refused.
    qsizetype pending() const { return pending_; }

signals:
    void pendingChanged(qsizetype pending);
    // A request's acknowledgement left, seconds after it was read.
    void acknowledged(const QString& command, double seconds);
    // A request was stored (or refused) in the shop database, seconds after
    // it was read.
    void settled(const QString& command, bool stored, double seconds);

private:
    struct Entry {
        IntakeRequest request;
        std::shared_ptr<PendingReply> reply;
        QString ack;
        IntakeWork work;
        QString label;
        QElapsedTimer since; // from when it was read
        QString id;          // once kept
    };

    void scheduleFlush();
    void flush();
    void written(quint64 batch, const QStringList& ids, const QString& failure);
    void sendStores();
    void storedGroup(const QList<IntakeStored>& outcomes);
    void finishOne(const QString& id, const IntakeStored& outcome);
    void failuresKept(const QStringList& ids, const QString& failure);
    void refuse(std::deque<Entry>& entries, const QString& failure);
    void abandonHeldFailures();
    void scheduleMarks();
    void writeMarks();

    OrderWriter& orders_;
    std::unique_ptr<IntakeWriter> writer_;
    std::deque<Entry> waiting_;                    // not yet handed to the journal
    std::map<quint64, std::deque<Entry>> writing_; // batches being written
    std::deque<Entry> toStore_;                    // acknowledged, not yet handed to the writer
    std::deque<Entry> storing_;                    // the group the writer stores
    // Failed requests whose replies wait for their failed mark to be on disk,
    // with the failure text of each reply.
    std::map<QString, std::pair<Entry, QString>> heldFailures_;
    quint64 nextBatch_ = 1;
    bool flushScheduled_ = false;
    QList<IntakeMark> marks_;
    bool marksScheduled_ = false;
    qsizetype pending_ = 0;
    bool journalFailing_ = false; // the last batch could not be kept
    bool marksFailing_ = false;   // failed marks cannot be written: nothing is taken
    bool diskTold_ = false;       // the home's full disk was the operator's word for it
    // A test's hook: the process ends right after the shop commit of this
    // many stores, before the journal hears of the last one.
    int killAfterStores_ = 0;
    int stores_ = 0;
    // Another: the process ends as soon as a failure reply has left.
    bool killAfterFailureReply_ = false;
};

} // namespace tcpsrv
