#pragma once

#include <QString>

namespace tcpsrv {

struct ReplyContext;

// SELECT: runs the query and streams its rows, one piece per row, each read
// only when the one before has been handed to the sink.
bool MsgSelect(ReplyContext& c);

// LTABLE: the names of the user tables with their count.
bool MsgLTable(ReplyContext& c);

// LFIELD: the column names of one table. Only a plain table name, with at
// most one schema qualifier, ever reaches the SQL text.
bool MsgLField(ReplyContext& c);

// A table name made of letters, digits and "_", optionally "schema.table".
bool isPlainTableName(const QString& name);

} // namespace tcpsrv
