#pragma once

#include "db/DbConnection.h"
#include "db/DbDialect.h"

#include <QString>

#include <functional>
#include <optional>

namespace tcpsrv {

// The process-wide database state: opened by the start of service, held
// until the process ends or a later start of service opens new connections.
DbConnection& mainConnection();
DbConnection& menuConnection();
bool menuConnectionAvailable();
// Set by SetDBType once the main connection opened; before that only
// DateQuote holds "'".
const DBDialect& dbDialect();

// Opens the connection object with the string (time-outs: connect 10 s,
// statements none). False after one quiet "ConnectADO" error entry.
bool ConnectADO(const QString& connectionString, DbConnection& connection);

// Opens the main connection from "PARAM"/"GCNT" of the INI and fills the
// dialect. A SQL Server string without a password asks the operator through
// the password prompt when one is installed; headless there is none.
// Failure shows the operator the connection string (password hidden) and
// the INI path, and returns false.
bool InitINIgCNT();

// Fills the dialect from the main connection's provider and string.
void SetDBType();

// The menu connection string: "PARAM"/"GCNTMENU" trimmed; when empty and
// the application id is "QV35", the main string with every "QVSQL" (any
// letter case) replaced by "QV35MENU". Letter case is kept everywhere else.
QString menuConnectionString(const QString& gcntMenu, const QString& mainString, const QString& apid);

// Opens the menu connection by that rule and remembers whether it opened.
// A failure shows nothing (only ConnectADO's error entry).
bool openMenuConnection(const QString& apid);

// Asks the operator for the database password: (prompt, title, default) to
// the typed text; an empty optional or empty text when cancelled.
using PasswordPrompt = std::function<std::optional<QString>(const QString& prompt, const QString& title,
                                                            const QString& defaultText)>;
void setPasswordPrompt(PasswordPrompt prompt);

// Closes both connections and forgets the dialect (tests).
void resetDatabaseStateForTesting();

} // namespace tcpsrv
