#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tcpsrv {

// Private-profile INI access with the Windows rules: section and key names
// compared without regard to case, values trimmed, ";" lines are comments,
// values are read whole, however long. The file is read as UTF-8 when it
// is valid UTF-8 and holds non-ASCII text, else as code page 950, and is
// written back in the encoding it was read in (new files: code page 950).
QString ReadIni(const QString& file, const QString& section, const QString& key);

// A file's text as read: its lines without their ends, and how it is written
// back (encoding, byte order mark, line end).
struct IniText {
    QStringList lines;
    bool utf8 = false;
    bool bom = false;
    QString eol = QStringLiteral("\r\n");
};

// The bytes of a file, decoded and split as ReadIni reads them.
IniText parseIniText(QByteArray bytes);
// The bytes WriteIni writes for the text.
QByteArray iniTextBytes(const IniText& ini);
// ReadIni, ReadIniKeys and WriteIni on a text in memory.
QString iniValue(const IniText& ini, const QString& section, const QString& key);
QStringList iniKeys(const IniText& ini, const QString& section);
void setIniValue(IniText& ini, const QString& section, const QString& key, const QString& value);

// Changes one line (or adds the key, or the section and the key) and keeps
// the rest of the file as it was. Creates the file when missing, readable
// by its owner only (it may hold a connection string with a password); an
// existing file keeps its mode. False when the file could not be written.
bool WriteIni(const QString& file, const QString& section, const QString& key, const QString& value);

// All keys of a section in file order, as written in the file.
QStringList ReadIniKeys(const QString& file, const QString& section);

// A whole number setting. Absent or empty text gives the fallback; text that
// is no whole number, or a number outside [min, max], gives the fallback too
// and sets *rejected so the caller can warn about it.
qint64 ReadIniInteger(const QString& file, const QString& section, const QString& key, qint64 fallback,
                      qint64 min, qint64 max, bool* rejected = nullptr);

} // namespace tcpsrv
