#pragma once

#include "base/Expected.h"

namespace tcpsrv {

class IntakeJournal;
struct ServiceContext;

// What the start of service did with the journal's unsettled requests.
struct IntakeReplayed {
    int replayed = 0;      // stored now
    int alreadyStored = 0; // the shop database had them: only the journal was behind
    int failed = 0;        // could not be stored (one loud entry each)
};

// At start of service, before any client is served: each request the
// journal still holds as received (the server ended between keeping it and
// hearing the shop database's answer) is settled, oldest first. One the
// shop database already holds is marked stored; every other is stored now
// with its tickets, as if it had just arrived. A failure is one loud entry
// naming the request; nobody waits for it any more. Fails only when the
// journal itself cannot be read or written, or the shop database cannot say
// whether it holds a request (those requests stay for the next start).
Expected<IntakeReplayed> replayIntake(ServiceContext& context, IntakeJournal& journal);

} // namespace tcpsrv
