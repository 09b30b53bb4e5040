#pragma once

// Inside of DbResult, shared with DbConnection only.

#include "db/DbResult.h"

#include <QList>
#include <QSqlQuery>
#include <QVector>

#include <deque>
#include <functional>

struct sqlite3_stmt;

namespace tcpsrv::detail {

struct ResultState {
    ResultState() = default;
    ResultState(const ResultState&) = delete;
    ResultState& operator=(const ResultState&) = delete;
    // A statement the connection keeps prepared is reset for its next use
    // even when its rows were not read to the end.
    ~ResultState();

    QSqlQuery query;
    bool ok = false;
    OpError error;
    bool hasRows = false;
    qint64 affected = -1;
    bool sqlite = false;
    QString driver; // the Qt driver name

    QStringList names;
    QList<int> types;
    QList<bool> declaredTypes; // the type came from the table's declaration
    bool typesSettled = false;

    QVector<QVariant> current;
    bool onRow = false;
    bool finished = false;

    // Rows read ahead because another statement had to run on the connection.
    bool buffered = false;
    std::deque<QVector<QVariant>> buffer;

    // SQLite: the rows are read straight from the statement, not through
    // the driver's row cache (which converts every text to UTF-16 and makes
    // a value object per column twice); exec has stepped onto the first row.
    sqlite3_stmt* rawStatement = nullptr;
    bool rawStarted = false;
    // The row's values are read from the statement only when asked for
    // (see DbResult::readValuesOnDemand); rowRead says whether they were.
    bool onDemand = false;
    bool rowRead = true;

    // Restarts the statement's time limit before the next rows are read.
    std::function<void()> deadline;

    // Called once the statement ran: reads the column names and types.
    void describe(const std::function<QString(const QString&)>& spelling);
    bool fetch();
    // Reads the rest of the stream into memory, so the connection is free
    // for the next statement and this result can still be read to its end.
    void drain();
    // Reads the rest of the rows into memory on any engine (SQLite too), so
    // the result stays readable whatever runs next on the connection.
    void keepAll();
    void finish();
    // Builds the current row's values when they were left on the statement.
    void readRowIfWaiting();

private:
    QVector<QVariant> readRow();
    QVector<QVariant> readRawRow();
    bool fetchRaw();
    void noteFetchError();
    void settleTypesFromRow();
};

} // namespace tcpsrv::detail
