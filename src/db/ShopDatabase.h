#pragma once

#include "db/DbConnection.h"
#include "db/DbDialect.h"

#include <QString>

#include <functional>
#include <optional>

namespace tcpsrv {

// Asks the operator for the database password: (prompt, title, default) to
// the typed text; an empty optional or empty text when cancelled.
using PasswordPrompt = std::function<std::optional<QString>(const QString& prompt, const QString& title,
                                                            const QString& defaultText)>;

// The shop's databases as one running service holds them: opened by the
// start of service, kept until the service ends or a later start of service
// opens new connections. Both connections belong to the thread that opened
// them (the service thread); work on another thread opens its own.
class ShopDatabase {
public:
    DbConnection main;
    DbConnection menu;

    bool menuAvailable() const { return menuAvailable_; }
    // Set once the main connection opened; before that only DateQuote holds "'".
    const DBDialect& dialect() const { return dialect_; }

    // Opens the main connection from "PARAM"/"GCNT" of the INI and fills the
    // dialect. A SQL Server string without a password asks the operator
    // through the prompt when one is given; headless there is none. Failure
    // shows the operator the connection string (password hidden) and the
    // INI path, and returns false.
    bool InitINIgCNT(const QString& iniFile, const PasswordPrompt& prompt = {});

    // Fills the dialect from the main connection's provider and string.
    void SetDBType();

    // Opens the menu connection by menuConnectionString's rule and remembers
    // whether it opened. A failure shows nothing (only ConnectADO's error entry).
    bool openMenuConnection(const QString& iniFile, const QString& apid);

    // Closes both connections and forgets the dialect.
    void close();

private:
    bool menuAvailable_ = false;
    DBDialect dialect_;
};

// Opens the connection object with the string (time-outs: connect 10 s,
// statements none). False after one quiet "ConnectADO" error entry.
bool ConnectADO(const QString& connectionString, DbConnection& connection);

// The menu connection string: "PARAM"/"GCNTMENU" trimmed; when empty and
// the application id is "QV35", the main string with every "QVSQL" (any
// letter case) replaced by "QV35MENU". Letter case is kept everywhere else.
QString menuConnectionString(const QString& gcntMenu, const QString& mainString, const QString& apid);

} // namespace tcpsrv
