#pragma once

#include "web/WebData.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>

namespace tcpsrv {

class WebReadingsWorker;

// The printers as the job table last told them, and the day's orders while
// the overview is watched, read about once a second on a thread of its own
// with a connection of its own, so that the health check, the metrics and
// the overview answer from the last reading and never wait on the database
// themselves. A database that hangs only makes the reading older.
class WebReadings : public QObject {
    Q_OBJECT
public:
    struct Reading {
        QList<PrinterView> printers;
        QString why; // why the last reading failed; empty when it worked
        bool read = false;
        DayOrders day; // while the overview is watched
        QString dayWhy;
        bool dayRead = false;
    };

    WebReadings(QString iniFile, QString folder, QString prog, QObject* parent = nullptr);
    ~WebReadings() override;

    // Starts the readings, the first one at once.
    void start();
    // Any thread.
    Reading last() const;
    // A reading taken elsewhere (after the operator changed a job), newer than the last.
    void store(const QList<PrinterView>& printers, const QString& why);
    // The overview is shown: the day's orders are read too for a while.
    void wantOrders();

signals:
    // A new reading is there (emitted on the reading thread).
    void updated();

private:
    friend class WebReadingsWorker;

    QString iniFile_;
    QString folder_;
    QString prog_;
    void storeDay(const DayOrders& day, const QString& why);
    bool ordersWanted() const;

    std::atomic<qint64> ordersWantedMs_{0}; // steady clock; 0: never
    mutable QMutex mutex_;
    Reading last_;
    QThread thread_;
    WebReadingsWorker* worker_ = nullptr; // lives on the thread
};

} // namespace tcpsrv
