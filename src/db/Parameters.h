#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace tcpsrv {

class DbConnection;

// Reads a shop parameter from xxPARAM (on the main connection). True with the
// value when the row exists and its value is not empty; false leaves value as
// it was when the row is missing, and empties it when the row's value is
// empty or null. Callers set their default on false. Inside an
// OrderParameters scope on the same connection and thread, the parameters
// it holds are answered from it.
bool getParamValue(DbConnection& connection, const QString& paramId, QString& value);

// The shop parameters the work of one order or return reads (its business
// day, its store, the ticket and slip switches), read in one statement for
// the life of the scope instead of one statement each. On SQLite and
// PostgreSQL only, whose comparison of ParamID is exact, as one row per
// statement reads it; on other engines, and when the read fails, each is
// read on its own as before. Scopes nest; the innermost on the thread
// answers.
class OrderParameters {
public:
    explicit OrderParameters(DbConnection& connection);
    ~OrderParameters();
    OrderParameters(const OrderParameters&) = delete;
    OrderParameters& operator=(const OrderParameters&) = delete;

    // The parameters a scope reads.
    static const QStringList& names();
    // The scope answering for paramId on this connection and thread, if any.
    static const OrderParameters* answering(const DbConnection& connection, const QString& paramId);
    // The value of a row read, or none when there is no row.
    const QString* find(const QString& paramId) const;

private:
    DbConnection& connection_;
    const OrderParameters* outer_ = nullptr;
    bool read_ = false;
    QHash<QString, QString> values_; // the first row of each ParamID read
};

} // namespace tcpsrv
