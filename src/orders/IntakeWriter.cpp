#include "orders/IntakeWriter.h"

#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

constexpr int kPurgeIntervalMs = 24 * 60 * 60 * 1000;
// How long outcomes of stored requests wait for a batch of requests to go
// along with, when none comes.
constexpr int kMarkWaitMs = 200;
// How often outcomes the journal did not take are tried again.
constexpr int kMarkRetryMs = 1000;

} // namespace

// The writer's side on its own thread: the journal and the daily clean-up.
class IntakeWorker : public QObject {
    Q_OBJECT
public:
    IntakeWorker(QString path, int keepDays) : journal_(std::move(path)), keepDays_(keepDays) {}

    void open() {
        const Expected<void> opened = journal_.open();
        if (!opened) {
            openFailure_ = opened.error();
            emit failed(opened.error());
            return;
        }
        purge();
        purgeTimer_ = new QTimer(this);
        connect(purgeTimer_, &QTimer::timeout, this, &IntakeWorker::purge);
        purgeTimer_->start(kPurgeIntervalMs);
        markTimer_ = new QTimer(this);
        markTimer_->setSingleShot(true);
        connect(markTimer_, &QTimer::timeout, this, &IntakeWorker::writeWaitingMarks);
    }

    // The outcomes waiting go in the batch's transaction: one commit, one flush.
    void append(quint64 batch, const QList<IntakeRequest>& requests) {
        if (!journal_.isOpen()) {
            emit appended(batch, {}, openFailure_.description);
            return;
        }
        const Expected<QStringList> ids = journal_.append(requests, waitingMarks_);
        if (ids) {
            const QStringList failedIds = failedIdsWaiting();
            waitingMarks_.clear();
            if (markTimer_) markTimer_->stop();
            if (!failedIds.isEmpty()) emit failuresKept(failedIds, QString());
            emit appended(batch, *ids, QString());
        } else {
            emit appended(batch, {}, ids.error().description);
        }
    }

    // Outcomes of stored requests wait for the next batch of requests (or
    // a short while): the shop database's intake record already says they
    // are stored, and the start of service looks there before it stores
    // anything. A failure is written at once, with those waiting, and its
    // client hears of it only once failuresKept() says it is on disk.
    void mark(const QList<IntakeMark>& marks) {
        waitingMarks_ += marks;
        const bool failedOne = std::any_of(
            marks.begin(), marks.end(), [](const IntakeMark& m) { return m.state != IntakeState::Stored; });
        if (failedOne)
            writeWaitingMarks();
        else if (markTimer_ && !markTimer_->isActive())
            markTimer_->start(kMarkWaitMs);
    }

    // Outcomes the journal does not take stay and are tried again every
    // second: a failure whose mark was lost would be stored by the next
    // start of service, after its client heard that it failed.
    void writeWaitingMarks() {
        if (markTimer_) markTimer_->stop();
        if (waitingMarks_.isEmpty()) return;
        const QStringList failedIds = failedIdsWaiting();
        const Expected<void> marked =
            journal_.isOpen() ? journal_.mark(waitingMarks_) : Expected<void>(openFailure_);
        if (marked) {
            waitingMarks_.clear();
            marksFailing_ = false;
            if (!failedIds.isEmpty()) emit failuresKept(failedIds, QString());
            return;
        }
        if (!failedIds.isEmpty())
            emit failuresKept(failedIds, marked.error().description);
        else if (!marksFailing_)
            emit failed(marked.error());
        marksFailing_ = true;
        if (markTimer_) markTimer_->start(kMarkRetryMs);
    }

    void purge() {
        if (keepDays_ <= 0) return;
        const Expected<int> deleted = journal_.purgeBefore(QDateTime::currentDateTime().addDays(-keepDays_));
        if (!deleted)
            emit failed(deleted.error());
        else if (*deleted > 0)
            emit purged(*deleted);
    }

signals:
    void appended(quint64 batch, const QStringList& ids, const QString& failure);
    void failuresKept(const QStringList& ids, const QString& failure);
    void failed(const tcpsrv::OpError& error);
    void purged(int rows);

private:
    QStringList failedIdsWaiting() const {
        QStringList ids;
        for (const IntakeMark& m : waitingMarks_)
            if (m.state != IntakeState::Stored) ids << m.id;
        return ids;
    }

    IntakeJournal journal_;
    int keepDays_;
    OpError openFailure_{ErrNo::FileAccess, u"intake journal not open"_s, u"IntakeJournal"_s};
    QTimer* purgeTimer_ = nullptr;
    QTimer* markTimer_ = nullptr;
    QList<IntakeMark> waitingMarks_;
    bool marksFailing_ = false;
};

IntakeWriter::IntakeWriter(QString path, int keepDays, QObject* parent)
    : QObject(parent), path_(std::move(path)), keepDays_(keepDays) {
    thread_.setObjectName(u"intake-journal"_s);
}

IntakeWriter::~IntakeWriter() {
    if (!worker_) return;
    waitForWrites(); // the outcomes still waiting too
    thread_.quit();
    thread_.wait();
}

void IntakeWriter::start() {
    if (worker_) return;
    worker_ = new IntakeWorker(path_, keepDays_);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &IntakeWorker::appended, this, &IntakeWriter::appended);
    connect(worker_, &IntakeWorker::failuresKept, this, &IntakeWriter::failuresKept);
    connect(worker_, &IntakeWorker::failed, this, &IntakeWriter::failed);
    connect(worker_, &IntakeWorker::purged, this, &IntakeWriter::purged);
    thread_.start();
    QMetaObject::invokeMethod(worker_, &IntakeWorker::open, Qt::QueuedConnection);
}

void IntakeWriter::append(quint64 batch, const QList<IntakeRequest>& requests) {
    if (!worker_) {
        QMetaObject::invokeMethod(
            this, [this, batch] { emit appended(batch, {}, u"intake journal not started"_s); },
            Qt::QueuedConnection);
        return;
    }
    IntakeWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker_, [worker, batch, requests] { worker->append(batch, requests); }, Qt::QueuedConnection);
}

void IntakeWriter::mark(const QList<IntakeMark>& marks) {
    if (!worker_) return;
    IntakeWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker_, [worker, marks] { worker->mark(marks); }, Qt::QueuedConnection);
}

void IntakeWriter::waitForWrites() {
    if (!worker_ || !thread_.isRunning()) return;
    IntakeWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker_, [worker] { worker->writeWaitingMarks(); }, Qt::BlockingQueuedConnection);
}

} // namespace tcpsrv

#include "IntakeWriter.moc"
