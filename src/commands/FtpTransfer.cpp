#include "commands/FtpTransfer.h"

#include <QThread>

#include <memory>

namespace tcpsrv {

FtpTransfer::FtpTransfer(Job job, QObject* parent) : QObject(parent), job_(std::move(job)) {}

void FtpTransfer::start() {
    auto outcome = std::make_shared<FtpOutcome>();
    QThread* worker = QThread::create([job = std::move(job_), outcome] { *outcome = job(); });
    // Both connections are queued: the worker emits from its own thread.
    connect(worker, &QThread::finished, this, [this, outcome] { emit finished(*outcome); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

} // namespace tcpsrv
