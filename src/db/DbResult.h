#pragma once

#include "base/ErrorRecord.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace tcpsrv {

namespace detail {
struct ResultState;
}

// One column of the current row.
struct DbField {
    QString name;
    int typeCode = 0; // DbTypeCode
    QVariant value;   // a null QVariant for SQL NULL; empty text stays empty text
    bool isNull() const { return value.isNull(); }
};

// What one statement gave back: a forward-only, read-only row stream, or the
// number of rows it changed, or the failure. Rows are read one at a time, so
// a large result never sits in memory. Cheap to copy; copies share the stream.
class DbResult {
public:
    DbResult();

    bool ok() const;
    const OpError& error() const;

    // True when the statement returns rows (even none).
    bool hasRows() const;
    // Rows changed by INSERT, UPDATE or DELETE; -1 when the statement gives no count.
    qint64 affectedRows() const;

    // Moves to the next row, the first on the first call; false past the last.
    bool next();

    int fieldCount() const;
    QString fieldName(int index) const;
    int fieldType(int index) const;         // DbTypeCode
    int indexOf(const QString& name) const; // any letter case; -1 when absent

    // Values of the current row. Date columns give QDateTime on every engine.
    QVariant value(int index) const;
    QVariant value(const QString& name) const;
    bool isNull(int index) const;
    // The value as text: null gives empty text.
    QString text(int index) const;
    QString text(const QString& name) const;
    DbField field(int index) const;

    // SQLite: later rows leave their values on the statement until they are
    // asked for, so a caller that writes them out as text makes no value
    // object per column. Only while nothing else runs on the connection
    // between reading a row and using its values.
    void readValuesOnDemand();
    // Appends the current row's value at index as a SELECT reply writes it
    // (see selectValueText).
    void appendSelectText(int index, QString& out) const;

    // Releases the statement; further next() calls return false.
    void close();

private:
    friend class DbConnection;
    explicit DbResult(std::shared_ptr<detail::ResultState> state);
    std::shared_ptr<detail::ResultState> d_;
};

} // namespace tcpsrv
