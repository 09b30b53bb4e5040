#pragma once

#include <QString>

namespace tcpsrv {

// Splitting of paths as clients and settings write them; "\" and "/" both
// separate.

// The part before the last separator; empty when there is none or the only
// separator is the first character.
QString GetPath(const QString& path);

// The part after the last separator; the whole path when there is none or
// the last separator is the first character.
QString GetFileName(const QString& path);

// The part after the last "." of the whole text; empty when there is no "."
// or it ends the text.
QString GetFileExt(const QString& path);

} // namespace tcpsrv
