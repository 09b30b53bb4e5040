#pragma once

#include "db/DbConnection.h"
#include "db/PrintJobTable.h"

#include <QString>

#include <gtest/gtest.h>

namespace tcpsrv::test {

// Queues a test job (its document in stored form) for a printer in the
// SQLite shop database of a server's home, as another program of the shop
// would leave it. Its job id; 0 (and a failure of the test) when it could
// not be queued.
inline qint64 queueTestJob(const QString& home, const QString& serverId, const QString& document,
                           const QString& printer = QStringLiteral("LPT1")) {
    DbConnection db;
    OpError error;
    PrintJob job;
    job.printer = printer;
    job.kind = QStringLiteral("Test");
    job.serverId = serverId;
    job.document = document;
    if (!db.open(QStringLiteral("Provider=SQLite;Data Source=") + home + QStringLiteral("/shop.db"),
                 &error) ||
        !ensurePrintJobTable(db, &error) || !insertPrintJob(db, job, &error)) {
        ADD_FAILURE() << "cannot queue a test job: " << error.description.toStdString();
        return 0;
    }
    return job.id;
}

} // namespace tcpsrv::test
