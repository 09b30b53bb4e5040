/*
 * Registers five query and catalogue commands from a table that pairs each command word with its
 * reply builder. Each handler sends its builder through runReadOnly, on the database that the
 * request's selector chooses.
 */
#include "commands/QueryCommands.h"

#include "commands/CatalogReplies.h"
#include "commands/QueryReplies.h"
#include "commands/ReadOnlyCommand.h"
#include "protocol/CommandTable.h"

namespace tcpsrv {

void registerQueryCommands(CommandTable& table) {
    const struct {
        const char* word;
        bool (*build)(ReplyContext&);
    } commands[] = {{"SELECT", MsgSelect},
                    {"LTABLE", MsgLTable},
                    {"LFIELD", MsgLField},
                    {"SCHEMA", MsgLFldSchema},
                    {"LSTIDX", MsgListIndex}};
    for (const auto& c : commands) {
        // The builder pointer is captured by value, so each handler keeps it after the local array
        // goes out of scope.
        table.setHandler(QLatin1String(c.word), [build = c.build](CommandRequest& r) {
            return runReadOnly(r, databaseForSelector(r.selector), build);
        });
    }
}

} // namespace tcpsrv
