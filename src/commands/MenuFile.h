#pragma once

#include <QString>

#include <functional>

namespace tcpsrv {

class DbConnection;
class DbResult;
struct ReplyContext;

// Appends the text and CR LF to the file (code page 950), creating it when
// it is missing.
void WriteTEXT(const QString& text, const QString& filePath);

// Writes a result as comma-separated lines: the column names, then one line
// per row with each value in the literal form of its column type. The first
// column is left out when it is named exactly "RNo". False, with the file
// untouched, when the result has no row; false on a failure.
bool SaveRST2CSV(DbResult& rows, const QString& filePath, bool append = false);

// Writes the file anew with the menu sections (and in mode "F" the shop
// set-up sections), replacing the old one only once it is complete; no file
// when no table has rows. False when the full mode finds no table area or
// on a fault, with no file left.
bool GenDDMenu(const QString& filePath, DbConnection& db, const QString& mode);

// Maps a client's path to a local one; false refuses it.
using ClientPathResolver = std::function<bool(const QString& windowsPath, QString* localPath)>;

// DDMENU: data is six skipped characters, then "folder,Y|N[,F]". Writes
// DDMENU[_shop].txt into the folder and answers with its path as the client
// wrote the folder. Requests for the same file take turns.
bool MsgDDMENU(ReplyContext& c, const ClientPathResolver& resolve);

} // namespace tcpsrv
