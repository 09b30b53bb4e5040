#pragma once

#include "web/WebData.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

namespace tcpsrv {

class PrinterWatchWorker;

// The printers as the job table last told them, read about once a second
// on a thread of its own with a connection of its own, so that the health
// check, the metrics and the pages answer from the last reading and never
// wait on the database themselves. A database that hangs only makes the
// reading older.
class PrinterWatch : public QObject {
    Q_OBJECT
public:
    struct Reading {
        QList<PrinterView> printers;
        QString why; // why the last reading failed; empty when it worked
        bool read = false;
    };

    PrinterWatch(QString iniFile, QString folder, QString prog, QObject* parent = nullptr);
    ~PrinterWatch() override;

    // Starts the readings, the first one at once.
    void start();
    // Any thread.
    Reading last() const;
    // A reading taken elsewhere (after the operator changed a job), newer than the last.
    void store(const QList<PrinterView>& printers, const QString& why);

signals:
    // A new reading is there (emitted on the reading thread).
    void updated();

private:
    friend class PrinterWatchWorker;

    QString iniFile_;
    QString folder_;
    QString prog_;
    mutable QMutex mutex_;
    Reading last_;
    QThread thread_;
    PrinterWatchWorker* worker_ = nullptr; // lives on the thread
};

} // namespace tcpsrv
