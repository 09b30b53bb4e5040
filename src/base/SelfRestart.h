#pragma once

#include <QString>

namespace tcpsrv {

// Keeps the command line the process started with; call before anything
// else in main, while argv is as the system gave it.
void rememberStartArguments(int argc, char** argv);

// Replaces the running program with a fresh start of the same executable and
// arguments. The process id stays, so a service manager keeps seeing the same
// process; sockets and the instance lock are closed on the way (they are all
// close-on-exec). Returns only when the replacement failed, with the reason.
bool reExecuteSelf(QString* error);

} // namespace tcpsrv
