#pragma once

#include "commands/FtpClient.h"

#include <QObject>

#include <functional>

namespace tcpsrv {

// Runs one blocking FTP transfer on a worker thread so the service thread
// keeps serving other terminals; finished() arrives on the thread this
// object lives in. Destroying the object before the end only drops the
// result: the worker runs to its own end and cleans up after itself.
class FtpTransfer : public QObject {
    Q_OBJECT
public:
    using Job = std::function<FtpOutcome()>;

    explicit FtpTransfer(Job job, QObject* parent = nullptr);

    // Starts the job; call once.
    void start();

signals:
    void finished(const tcpsrv::FtpOutcome& outcome);

private:
    Job job_;
};

} // namespace tcpsrv
