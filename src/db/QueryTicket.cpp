#include "db/QueryTicket.h"

namespace tcpsrv {

void QueryTicket::deliver(const QByteArray& bytes) {
    QMetaObject::invokeMethod(
        this, [this, bytes] { emit piece(bytes); }, Qt::QueuedConnection);
}

void QueryTicket::finish(bool ok, const QString& failure) {
    QMetaObject::invokeMethod(
        this, [this, ok, failure] { emit finished(ok, failure); }, Qt::QueuedConnection);
}

QueryTicketPtr makeQueryTicket(qint64 outputLimit) {
    // The last holder may be the worker: hand the deletion to the ticket's own thread.
    return QueryTicketPtr(new QueryTicket(outputLimit), [](QueryTicket* t) { t->deleteLater(); });
}

} // namespace tcpsrv
