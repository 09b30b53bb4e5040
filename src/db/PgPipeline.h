#pragma once

// Inside of DbConnection: statements sent to PostgreSQL together, through
// libpq's pipeline mode on the session Qt's driver opened.

#include "db/SqlArgs.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

struct pg_conn;

namespace tcpsrv::detail {

struct ResultState;

// One statement of a batch: its text with "?" marks and their arguments.
// A statement taking its columns from a table with "*" goes as text, with
// its literals in place: its rows may change with the table.
struct PipelineStatement {
    QString sql;
    SqlArgs args;
    bool asText = false;
};

// The statements a session has prepared for batches, by their text, with
// the types the server gave their parameters.
class PgPreparedSet {
public:
    struct Entry {
        QByteArray name;
        QList<unsigned> parameterTypes;
    };
    const Entry* find(const QString& sql) const;
    const Entry& add(const QString& sql, QList<unsigned> parameterTypes, const QByteArray& name);
    void forget(const QString& sql) { entries_.remove(sql); }
    void clear() { entries_.clear(); }
    QByteArray nextName() { return "tcpsrv_b" + QByteArray::number(++made_); }

private:
    QHash<QString, Entry> entries_;
    quint64 made_ = 0;
};

// What a batch came to beside its results.
struct PipelineRun {
    int prepared = 0;   // statements prepared for it
    int roundTrips = 0; // messages sent and waited for
    // The link failed under the batch (no answer, a closed socket): the
    // connection is to be made again.
    QString linkFailure;
};

// The "?" marks outside quotes written as $1, $2, ...
QString numberedPlaceholders(const QString& sql);

// Sends the statements in one message (those not yet prepared on the
// session are prepared first, once, with another) and reads each answer in
// order into its state: the rows (all read), the changed-row count, or the
// failure. A failure stops the batch: the statements after it are not run
// and their states say so. The connection must be idle and in no pipeline.
// spelling gives a column its name as the statement spells it.
PipelineRun runPipeline(pg_conn* conn, PgPreparedSet& prepared, const QList<PipelineStatement>& statements,
                        const QList<std::shared_ptr<ResultState>>& states,
                        const std::function<QString(const QString& name, const QString& sql)>& spelling);

} // namespace tcpsrv::detail
