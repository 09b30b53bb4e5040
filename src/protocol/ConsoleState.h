#pragma once

#include <QString>

namespace tcpsrv {

// What the console window holds for the life of the process, kept here
// without widgets so the service runs the same with or without a window.
struct ConsoleState {
    QString APID = QStringLiteral("QV35");
    QString ListenPort = QStringLiteral("3501");
    long MaxClients = 32;
    qint16 Connections = 0;
    QString ConnectionPassword = QStringLiteral("9416");

    QString EchoSysCode = QStringLiteral("WNT ");
    int EchoWaitLimit = 300; // tenths of a second
    QString EchoPassword;
    long CycleTime = 60;
    QString EchoPort;
    QString EchoServerIP;

    QString ShutDownTime;
    QString LoadKPType;

    QString CountFormat = QStringLiteral("000000");
    QString DbHost;
    QString HostIP; // lblHostIP: the address the terminals reach the server at
    QChar ETX = QChar(3);
    QString FieldDelimiter = QStringLiteral(";");

    // Texts of the window.
    QString AppName = QStringLiteral("餐飲系統");
    QString HeadTitle = QStringLiteral("TCPSrv");
    QString HeadTitleTip; // "檔案日期:" and the executable's date
    QString HeadService = QStringLiteral("通訊服務");
    QString HeadServiceTip = QStringLiteral("V2.6");
    QString HeadDate;
    QString Caption;
    QString StatusLabel; // lblStatus: the user id
    QString StatusTip;   // its tooltip: the main database's data source
    QString Mode;        // lblMode
    QString StatusText;  // elaMsg

    bool SlotsCreated = true; // false when MaxClients does not fit the slot count

    // Limits of the listener (INI [PARAM]).
    QString BindAddress;                       // empty: every address
    int LoginTimeoutSeconds = 30;              // a connection must log in within this
    qint64 MaxPendingBytes = 16 * 1024 * 1024; // unsent reply bytes one connection may hold
    qint64 MaxMessageBytes = 1024 * 1024;      // a longer request is refused
    int MaxPendingPerAddress = 4;              // connections not logged in from one address; 0: no cap
};

} // namespace tcpsrv
