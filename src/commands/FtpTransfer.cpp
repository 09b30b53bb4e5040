/*
 * Runs a transfer job on a worker that lives on this object's own thread: start() hands the job
 * over by a queued call, and the worker's answer returns as finished() through a queued
 * connection.
 */
#include "commands/FtpTransfer.h"

namespace tcpsrv {

// The transfer's side on its own thread: runs the job, answers, and lets
// the thread end.
class FtpWorker : public QObject {
    Q_OBJECT
public:
    void run(const FtpTransfer::Job& job) {
        emit done(job());
        thread()->quit();
    }

signals:
    void done(const tcpsrv::FtpOutcome& outcome);
};

FtpTransfer::FtpTransfer(Job job, QObject* parent) : QObject(parent), job_(std::move(job)) {
    thread_.setObjectName(QStringLiteral("ftp-transfer"));
}

FtpTransfer::~FtpTransfer() {
    thread_.quit();
    thread_.wait();
}

void FtpTransfer::start() {
    auto* worker = new FtpWorker;
    worker->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &FtpWorker::done, this, &FtpTransfer::finished, Qt::QueuedConnection);
    thread_.start();
    // Queued after thread_.start(), so run() executes on the new thread's event loop rather than
    // on the caller's thread.
    QMetaObject::invokeMethod(
        worker, [worker, job = std::move(job_)] { worker->run(job); }, Qt::QueuedConnection);
}

} // namespace tcpsrv

#include "FtpTransfer.moc"
