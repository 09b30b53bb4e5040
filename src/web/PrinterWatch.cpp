/*
 * Reads the printer list on a thread of its own about once a second and publishes each result
 * through PrinterWatch under its mutex. start() creates the worker, moves it to the thread and
 * queues begin(), which takes one reading at once and then starts the timer. Each reading goes
 * through store(), which replaces the last reading and emits updated() on the reading thread. The
 * destructor deletes the worker on that thread and waits for it, then stops the thread, so the
 * worker's connection and timer end where they were made.
 */
#include "web/PrinterWatch.h"

#include <QTimer>

#include <utility>

namespace tcpsrv {

namespace {
constexpr int kReadingMs = 1000;
}

// The reading thread's side: the connection and the timer on it.
class PrinterWatchWorker : public QObject {
public:
    PrinterWatchWorker(PrinterWatch& owner, const QString& iniFile, const QString& folder,
                       const QString& prog)
        : owner_(owner), data_(iniFile, folder, prog), timer_(this) {
        timer_.setInterval(kReadingMs);
        connect(&timer_, &QTimer::timeout, this, &PrinterWatchWorker::read);
    }

    void begin() {
        read();
        timer_.start();
    }

    void read() {
        QList<PrinterView> printers;
        QString why;
        // A failed reading publishes an empty list together with its reason, so printers from an
        // older reading never appear beside a failure.
        if (!data_.printers(&printers, &why)) printers.clear();
        owner_.store(printers, why);
    }

private:
    PrinterWatch& owner_;
    WebData data_; // opened on this thread, at the first reading
    QTimer timer_;
};

PrinterWatch::PrinterWatch(QString iniFile, QString folder, QString prog, QObject* parent)
    : QObject(parent), iniFile_(std::move(iniFile)), folder_(std::move(folder)), prog_(std::move(prog)) {
    thread_.setObjectName(QStringLiteral("web-printers"));
}

PrinterWatch::~PrinterWatch() {
    if (!worker_) return;
    // Its connection is closed on the thread that opened it.
    PrinterWatchWorker* worker = std::exchange(worker_, nullptr);
    // The call blocks until the worker is gone on its own thread, so it must not be made from the
    // reading thread itself.
    QMetaObject::invokeMethod(
        worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void PrinterWatch::start() {
    if (worker_) return;
    worker_ = new PrinterWatchWorker(*this, iniFile_, folder_, prog_);
    worker_->moveToThread(&thread_);
    thread_.start();
    PrinterWatchWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker_, [worker] { worker->begin(); }, Qt::QueuedConnection);
}

PrinterWatch::Reading PrinterWatch::last() const {
    QMutexLocker lock(&mutex_);
    return last_;
}

void PrinterWatch::store(const QList<PrinterView>& printers, const QString& why) {
    {
        QMutexLocker lock(&mutex_);
        last_ = Reading{printers, why, true};
    }
    emit updated();
}

} // namespace tcpsrv
