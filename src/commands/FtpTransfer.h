#pragma once

#include "commands/FtpClient.h"

#include <QObject>
#include <QThread>

#include <functional>

namespace tcpsrv {

// Runs one blocking FTP transfer off the service thread, so that thread
// keeps serving other terminals: the job is handed by a queued call to a
// worker on a QThread this object owns, and finished() arrives as a queued
// signal on the thread this object lives in. The thread ends with the
// transfer. Delete the object after finished(); deleting it earlier waits
// for the transfer to end (the FTP limits bound it) and drops the result.
class FtpTransfer : public QObject {
    Q_OBJECT
public:
    using Job = std::function<FtpOutcome()>;

    explicit FtpTransfer(Job job, QObject* parent = nullptr);
    ~FtpTransfer() override;

    // Starts the job; call once.
    void start();

signals:
    void finished(const tcpsrv::FtpOutcome& outcome);

private:
    Job job_;
    QThread thread_; // its worker is deleted on it as it ends
};

} // namespace tcpsrv
