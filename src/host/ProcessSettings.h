#pragma once

#include <QString>

namespace tcpsrv {

// Process-wide settings, filled once by InitGlobal before the service starts.
struct ProcessSettings {
    QString Folder;  // {folder}: home of the INI, the logs and the LOG folder
    QString Prog;    // {prog}: the executable's name without extension
    QString IniFile;
    QString LogFile;
    QString ErrFile;
    QString CustName;
    QString Calendar = QStringLiteral("YYYY/MM/DD");
    QString DateSep = QStringLiteral("/");
    QString LogoFile;
    QString UserID;
    QString ComputerName;
    QString AmtFmt = QStringLiteral("#,##0");
    QString DateQuote = QStringLiteral("'");
};

// The one instance of the process.
ProcessSettings& processSettings();

// Fills the settings from the INI file of the folder (see the start-up steps).
// Returns false after writing its error entry when a step fails.
bool InitGlobal(const QString& iniFileName, const QString& folder, const QString& prog);

// Deletes a log file larger than 102,400 bytes; anything else is left alone.
void trimLogFile(const QString& path);

} // namespace tcpsrv
