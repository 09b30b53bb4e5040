#pragma once

#include <QString>

namespace tcpsrv {

// Private-profile INI access with the Windows rules: section and key names
// compared without regard to case, values trimmed, ";" lines are comments,
// a read value is cut to 127 characters. The file is read as UTF-8 when it
// is valid UTF-8 and holds non-ASCII text, else as code page 950, and is
// written back in the encoding it was read in (new files: code page 950).
QString ReadIni(const QString& file, const QString& section, const QString& key);

// Changes one line (or adds the key, or the section and the key) and keeps
// the rest of the file as it was. Creates the file when missing.
void WriteIni(const QString& file, const QString& section, const QString& key, const QString& value);

// All keys of a section in file order, as written in the file.
QStringList ReadIniKeys(const QString& file, const QString& section);

} // namespace tcpsrv
