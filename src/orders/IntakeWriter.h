#pragma once

#include "base/ErrorRecord.h"
#include "orders/IntakeJournal.h"

#include <QObject>
#include <QThread>

namespace tcpsrv {

class IntakeWorker;

// Writes the intake journal off the service thread: each batch of requests
// is handed to a worker on a QThread this object owns as a queued call,
// written there in one transaction (one disk flush), and appended() comes
// back as a queued signal with the intake ids. Outcomes are handed over the
// same way; those of stored requests are written with the next batch (or
// after a short wait), a failed one at once, and failuresKept() says when
// it is on disk. Outcomes the journal does not take are kept and tried
// again every second. The worker deletes rows older
// than the keep time at start and
// once a day. The journal's connection is opened and used on that thread
// only.
class IntakeWriter : public QObject {
    Q_OBJECT
public:
    IntakeWriter(QString path, int keepDays, QObject* parent = nullptr);
    // Everything handed over before is written before the thread ends.
    ~IntakeWriter() override;

    void start();
    void append(quint64 batch, const QList<IntakeRequest>& requests);
    void mark(const QList<IntakeMark>& marks);
    // Returns once everything handed over before has been written, the
    // outcomes still waiting too; its answers are then waiting in this
    // thread's queue.
    void waitForWrites();

signals:
    // ids in the order of the batch; on failure ids is empty and failure
    // says why nothing of the batch was kept.
    void appended(quint64 batch, const QStringList& ids, const QString& failure);
    // The failed outcomes of these requests are on disk (failure empty), or
    // could not be written (failure says why; they are tried again).
    void failuresKept(const QStringList& ids, const QString& failure);
    // A failure of the worker's own (opening, outcomes, old rows), for the
    // owner's thread to write.
    void failed(const tcpsrv::OpError& error);
    void purged(int rows);

private:
    QString path_;
    int keepDays_;
    QThread thread_;
    IntakeWorker* worker_ = nullptr; // lives on the thread, deleted there as it ends
};

} // namespace tcpsrv
