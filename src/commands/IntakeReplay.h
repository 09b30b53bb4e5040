#pragma once

#include "base/Expected.h"
#include "protocol/OrderWriter.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>

namespace tcpsrv {

class IntakeJournal;
struct IntakeRow;
struct OrderDesk;
struct ServiceContext;

// How old a request kept in the journal may be for the start of service to
// store it by itself: received within maxMinutes of now, and not before the
// business date. An older one may have been entered again by a waiter who
// gave up on it; the operator decides.
struct ReplayBounds {
    int maxMinutes = 30; // INI [PARAM] IntakeReplayMinutes; 0: no bound of age
    QDate businessDate;  // OPDATE, else today
    QDateTime now;
};

// Why a request received then is held for the operator; empty when the
// start of service may store it.
QString replayHoldReason(const QDateTime& received, const ReplayBounds& bounds);

// What the start of service did with the journal's unsettled requests.
struct IntakeReplayed {
    int replayed = 0;      // stored now
    int alreadyStored = 0; // the shop database had them: only the journal was behind
    int failed = 0;        // could not be stored (one loud entry each)
    int held = 0;          // too old: held for the operator (one loud entry for all)
};

// At start of service, before any client is served: each request the
// journal still holds as received (the server ended between keeping it and
// hearing the shop database's answer) is settled, oldest first. One the
// shop database already holds is marked stored; one too old for the bounds
// is marked held; every other is stored now with its tickets, as if it had
// just arrived. A failure is one loud entry naming the request; nobody
// waits for it any more. Fails only when the journal itself cannot be read
// or written, or the shop database cannot say whether it holds a request
// (those requests stay for the next start).
Expected<IntakeReplayed> replayIntake(ServiceContext& context, IntakeJournal& journal,
                                      const ReplayBounds& bounds);

// One request settled: the shop database's intake record is asked first;
// a request it does not hold is stored now through the desk.
struct SettledRequest {
    bool alreadyStored = false;
    IntakeStored outcome; // when it was not
    bool stored() const { return alreadyStored || outcome.stored; }
};
Expected<SettledRequest> settleRequest(OrderDesk& desk, const IntakeRow& row);

// The request in the operator's words: the command, the table (or the item
// of a return), when and from where it came, its intake id.
QString describeIntakeRequest(const IntakeRow& row);
// The table of an order, the item of a return: "table T1", "item RNo 12".
QString intakeRequestSubject(const IntakeRow& row);

} // namespace tcpsrv
