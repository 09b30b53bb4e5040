/*
 * Reads the printers, and while the overview asks for them the day's orders, on a thread owned by
 * WebReadings, and keeps the last result under a mutex for any thread to copy. start() creates the
 * worker, moves it to that thread and queues its first read; the worker's timer then reads once a
 * second. wantOrders() stamps a steady time that ordersWanted() holds good for ten seconds. The
 * destructor deletes the worker on its own thread before stopping the thread.
 */
#include "web/WebReadings.h"

#include <QElapsedTimer>
#include <QTimer>

#include <utility>

namespace tcpsrv {

namespace {
constexpr int kReadingMs = 1000;
// The day's orders are read this long after the overview last asked.
constexpr qint64 kOrdersWantedMs = 10000;

// Milliseconds on a monotonic clock started at the first call, plus one so that a real stamp is
// never 0, the value ordersWantedMs_ keeps for never asked.
qint64 steadyNowMs() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed() + 1;
}
} // namespace

// The reading thread's side: the connection and the timer on it.
class WebReadingsWorker : public QObject {
public:
    WebReadingsWorker(WebReadings& owner, const QString& iniFile, const QString& folder, const QString& prog)
        : owner_(owner), data_(iniFile, folder, prog), timer_(this) {
        timer_.setInterval(kReadingMs);
        connect(&timer_, &QTimer::timeout, this, &WebReadingsWorker::read);
    }

    void begin() {
        read();
        timer_.start();
    }

    void read() {
        QList<PrinterView> printers;
        QString why;
        // A failed reading stores an empty list together with its reason.
        if (!data_.printers(&printers, &why)) printers.clear();
        // The orders are stored before the printers because only store() emits updated, so
        // listeners find both readings in place.
        if (owner_.ordersWanted()) {
            DayOrders day;
            QString dayWhy;
            if (!data_.todaysOrders(&day, &dayWhy) && dayWhy.isEmpty())
                dayWhy = QStringLiteral("cannot read the orders");
            owner_.storeDay(day, dayWhy);
        }
        owner_.store(printers, why);
    }

private:
    WebReadings& owner_;
    WebData data_; // opened on this thread, at the first reading
    QTimer timer_;
};

WebReadings::WebReadings(QString iniFile, QString folder, QString prog, QObject* parent)
    : QObject(parent), iniFile_(std::move(iniFile)), folder_(std::move(folder)), prog_(std::move(prog)) {
    thread_.setObjectName(QStringLiteral("web-printers"));
}

WebReadings::~WebReadings() {
    if (!worker_) return;
    // Its connection is closed on the thread that opened it.
    WebReadingsWorker* worker = std::exchange(worker_, nullptr);
    // Blocks until the worker is deleted; this comes before quit() so that the thread's event loop
    // is still running to carry out the call.
    QMetaObject::invokeMethod(
        worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void WebReadings::start() {
    if (worker_) return;
    worker_ = new WebReadingsWorker(*this, iniFile_, folder_, prog_);
    worker_->moveToThread(&thread_);
    thread_.start();
    WebReadingsWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker_, [worker] { worker->begin(); }, Qt::QueuedConnection);
}

WebReadings::Reading WebReadings::last() const {
    QMutexLocker lock(&mutex_);
    return last_;
}

void WebReadings::store(const QList<PrinterView>& printers, const QString& why) {
    {
        QMutexLocker lock(&mutex_);
        last_.printers = printers;
        last_.why = why;
        last_.read = true;
    }
    emit updated();
}

void WebReadings::storeDay(const DayOrders& day, const QString& why) {
    QMutexLocker lock(&mutex_);
    last_.day = day;
    last_.dayWhy = why;
    last_.dayRead = true;
}

void WebReadings::wantOrders() {
    // Taken before the new stamp, so only the first call ever, or one after the window lapsed,
    // queues an extra read.
    const bool first = !ordersWanted();
    ordersWantedMs_ = steadyNowMs();
    // Not watched until now: read without waiting for the next turn.
    if (first && worker_) {
        WebReadingsWorker* worker = worker_;
        QMetaObject::invokeMethod(
            worker_, [worker] { worker->read(); }, Qt::QueuedConnection);
    }
}

bool WebReadings::ordersWanted() const {
    const qint64 asked = ordersWantedMs_.load();
    // Example: asked at 5000, now 14999 gives 9999 < 10000, still wanted; at 15000 it is not.
    return asked != 0 && steadyNowMs() - asked < kOrdersWantedMs;
}

} // namespace tcpsrv
