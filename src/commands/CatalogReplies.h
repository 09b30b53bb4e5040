#pragma once

namespace tcpsrv {

struct ReplyContext;

// SCHEMA: table, column, type and size of the columns of one table or of
// every user table, read from the engine's own catalogue.
bool MsgLFldSchema(ReplyContext& c);

// LSTIDX: the indexes of one table or of every user table, numbered from 1
// within each table, with their key columns joined by "+".
bool MsgListIndex(ReplyContext& c);

} // namespace tcpsrv
