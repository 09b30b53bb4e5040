#pragma once

#include "db/OutputGate.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tcpsrv {

struct ReplyContext;

// Which of the shop's databases a read-only query runs on.
enum class QueryDatabase { Main, Menu };

// One read-only query for one client: the reply builder to run on a worker's
// connection, with the request it answers.
struct QueryJob {
    QueryDatabase database = QueryDatabase::Main;
    QString apid;
    QString data;
    QString selector;
    std::function<bool(ReplyContext&)> build;
};

// The service thread's end of a running query. Lives on the thread that
// submitted it; the worker reaches it only through queued signals and the
// gate, so the encoded pieces arrive in order, then finished().
class QueryTicket : public QObject {
    Q_OBJECT
public:
    explicit QueryTicket(qint64 outputLimit = OutputGate::kDefaultLimit) : gate_(outputLimit) {}

    OutputGate& gate() { return gate_; }

    // Called on the worker thread; the signals go out on the ticket's own
    // thread, so whoever connects before returning to its event loop gets
    // every piece, however fast the worker is.
    void deliver(const QByteArray& bytes);
    void finish(bool ok, const QString& failure);

signals:
    // Code page 950 bytes of one or more reply pieces.
    void piece(const QByteArray& bytes);
    // ok false: the builder failed with this failure text (nothing more was sent).
    void finished(bool ok, const QString& failure);

private:
    OutputGate gate_;
};

// A ticket shared by the worker and the service side, deleted on its own thread.
using QueryTicketPtr = std::shared_ptr<QueryTicket>;
QueryTicketPtr makeQueryTicket(qint64 outputLimit = OutputGate::kDefaultLimit);

} // namespace tcpsrv
