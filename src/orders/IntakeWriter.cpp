#include "orders/IntakeWriter.h"

#include <QTimer>

#include <memory>

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

constexpr int kPurgeIntervalMs = 24 * 60 * 60 * 1000;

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
    }

    void append(quint64 batch, const QList<IntakeRequest>& requests) {
        if (!journal_.isOpen()) {
            emit appended(batch, {}, openFailure_.description);
            return;
        }
        const Expected<QStringList> ids = journal_.append(requests);
        if (ids)
            emit appended(batch, *ids, QString());
        else
            emit appended(batch, {}, ids.error().description);
    }

    void mark(const QList<IntakeMark>& marks) {
        if (!journal_.isOpen()) return; // the start of service settles them from the shop database
        if (const Expected<void> marked = journal_.mark(marks); !marked) emit failed(marked.error());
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
    void failed(const tcpsrv::OpError& error);
    void purged(int rows);

private:
    IntakeJournal journal_;
    int keepDays_;
    OpError openFailure_{ErrNo::FileAccess, u"intake journal not open"_s, u"IntakeJournal"_s};
    QTimer* purgeTimer_ = nullptr;
};

IntakeWriter::IntakeWriter(QString path, int keepDays, QObject* parent)
    : QObject(parent), path_(std::move(path)), keepDays_(keepDays) {
    thread_.setObjectName(u"intake-journal"_s);
}

IntakeWriter::~IntakeWriter() {
    if (!worker_) return;
    thread_.quit(); // after the calls already queued
    thread_.wait();
}

void IntakeWriter::start() {
    if (worker_) return;
    worker_ = new IntakeWorker(path_, keepDays_);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &IntakeWorker::appended, this, &IntakeWriter::appended);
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
    QMetaObject::invokeMethod(
        worker_, [] {}, Qt::BlockingQueuedConnection);
}

} // namespace tcpsrv

#include "IntakeWriter.moc"
