#include "db/Transaction.h"

#include "db/DbConnection.h"

namespace tcpsrv {

Transaction::Transaction(DbConnection& db) : db_(db) {
    if (db_.inTransaction()) {
        joined_ = true;
        began_ = true;
        return;
    }
    began_ = db_.beginTrans(&error_);
}

Transaction::~Transaction() {
    if (!began_ || joined_ || committed_) return;
    // Nothing to undo when the connection lost the transaction itself
    // (a broken connection reopened on the way).
    if (db_.inTransaction()) db_.rollbackTrans();
}

Expected<void> Transaction::commit() {
    if (!began_) return error_;
    if (joined_ || committed_) return {};
    OpError error;
    if (!db_.commitTrans(&error)) return error;
    committed_ = true;
    return {};
}

} // namespace tcpsrv
