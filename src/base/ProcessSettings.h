#pragma once

#include <QString>

namespace tcpsrv {

// Process-wide settings, filled once at start-up before the service starts.
struct ProcessSettings {
    QString Folder; // {folder}: home of the INI, the logs and the LOG folder
    QString Prog;   // {prog}: the executable's name without extension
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
    // The longest one statement may run, and the bound of a reconnect, so no
    // database that stopped answering holds the service.
    int SqlTimeoutSeconds = 15;
};

// The one instance of the process.
ProcessSettings& processSettings();

// The per-user section of this program: {prog}.
QString settingsSection();

} // namespace tcpsrv
