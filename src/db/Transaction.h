#pragma once

#include "base/ErrorRecord.h"
#include "base/Expected.h"

namespace tcpsrv {

class DbConnection;

// One transaction on a connection, for the life of the guard: begun by the
// constructor, rolled back by the destructor unless commit() succeeded, so
// a routine that returns early or is left by a fault leaves nothing half
// written. A guard made while the connection already has a transaction
// open joins it instead: the routine's work becomes part of the caller's,
// and the guard neither commits nor rolls back; the caller's guard decides
// for both.
class Transaction {
public:
    explicit Transaction(DbConnection& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // The transaction is there to work in: begun here, or joined. False
    // when BEGIN failed; error() says why.
    bool began() const { return began_; }
    const OpError& error() const { return error_; }
    // It belongs to an outer guard.
    bool joined() const { return joined_; }

    // Makes the work lasting. A joined guard commits nothing and succeeds:
    // the outer guard's commit decides. After a failed commit the
    // transaction is still rolled back by the destructor.
    Expected<void> commit();

private:
    DbConnection& db_;
    bool began_ = false;
    bool joined_ = false;
    bool committed_ = false;
    OpError error_;
};

} // namespace tcpsrv
