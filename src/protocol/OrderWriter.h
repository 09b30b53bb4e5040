#pragma once

#include "base/ErrorRecord.h"
#include "db/BusinessDay.h"
#include "protocol/OrderDesk.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <any>
#include <functional>
#include <map>
#include <memory>

namespace tcpsrv {

class LinkStates;
class OrderWriterWorker;

// What storing one journaled request came to.
struct IntakeStored {
    bool stored = false;
    // The failures met, each under the routine that failed; when the
    // request was not stored, the last is why.
    OpErrors errors;
    QString failure; // the text of the failure envelope (empty today)
    // Why it was not stored when that is no fault (no error entry): an
    // item to return that is not there.
    QString reason;

    static IntakeStored failedWith(OpError error) {
        IntakeStored outcome;
        outcome.errors.append(std::move(error));
        return outcome;
    }
    // Why the request was not stored, in words.
    QString why() const { return errors.isEmpty() ? reason : errors.last().description; }
};

// Stores one request in the shop database through the desk, recording its
// intake id in the same transaction. Runs on the order writer's thread (or,
// for the replay at start of service, on the service thread with its own
// desk); it reaches nothing of the service but the desk.
using IntakeWork = std::function<IntakeStored(OrderDesk& desk, const QString& intakeId)>;

// One request of a group handed to the writer.
struct StoreJob {
    QString intakeId;
    // The routine the request belongs to, for a failure of the group's own
    // transaction (it could not begin, or not commit).
    QString label;
    IntakeWork work;
};

// The shop database's writer for the order path: orders, returns and the
// statements of SERVER (on either database) and UPDDAT run here, off the service thread, on a
// connection of its own to the main database opened on its thread, with a desk
// of its own (business day, print queue, printer forms). Work is taken in
// the order it is handed over.
//
// A group of requests is stored in one transaction on SQLite and
// PostgreSQL, each request in a savepoint of its own: a request that fails
// undoes only itself, the others are committed together with one commit
// (one disk flush); when that commit fails, every request of the group
// fails. Requests are stored (and numbered) in the order of the group. On
// other engines each request keeps a transaction of its own.
//
// Answers come back to the owner's thread as queued calls on this object.
// The owner's business day follows the writer's: each answer brings the
// numbering day the writer's work left.
class OrderWriter : public QObject {
    Q_OBJECT
public:
    // Runs on the owner's thread with what a group came to, one outcome per
    // request in the order of the group.
    using GroupDone = std::function<void(const QList<IntakeStored>& outcomes)>;
    // Runs on the writer's thread. It holds nothing of the owner's thread:
    // it is dropped there.
    using Task = std::function<std::any(OrderDesk& desk)>;
    // Runs on the owner's thread with what the task handed back (nothing
    // when a fault escaped it, after its error entry); it never leaves
    // that thread, so it may hold the owner's objects.
    using Then = std::function<void(const std::any& result)>;

    explicit OrderWriter(BusinessDay& day, QObject* parent = nullptr);
    // Everything handed over is done, and answered, before it goes.
    ~OrderWriter() override;

    // Opens the writer's connection with the string on its thread, and one
    // to the menu database when its string is given (the desk's menu);
    // jobs the desk's print queue stores are announced with wakeUp after
    // the commit.
    // links: where its link to the main database notes its state, as "order writer".
    void start(const QString& connectionString, const QString& menuConnectionString,
               std::function<void()> wakeUp, std::shared_ptr<LinkStates> links = {});
    bool running() const { return worker_ != nullptr; }
    // Everything handed over is done and answered, then the thread ends.
    void stop();

    void store(QList<StoreJob> jobs, GroupDone done);
    void run(Task task, Then then);
    // The same for work that may run long (a client's statement, a data
    // update): the writer's thread does it at a small share of the
    // processor (BackgroundShare), so that on a busy machine the terminals'
    // traffic goes first. Orders handed over after it still wait for it.
    void runInBackground(Task task, Then then);
    // Returns once everything handed over has been done, then runs the
    // answers waiting (for a stop of service: no loop turn needed).
    void finishWork();

private:
    friend class OrderWriterWorker;
    quint64 keep(Then then);
    void hand(Task task, Then then, bool background);
    // Called on the writer's thread.
    void answer(quint64 id, std::any result, const QString& numberingDay);

    BusinessDay& day_;
    quint64 nextId_ = 1;
    std::map<quint64, Then> waiting_; // handed over, not yet answered
    QThread thread_;
    OrderWriterWorker* worker_ = nullptr; // lives on the thread
};

} // namespace tcpsrv
