#include "server/ConsoleSetup.h"

#include "base/Clock.h"
#include "base/FileHelpers.h"
#include "base/Ini.h"
#include "base/ProcessSettings.h"
#include "base/ShopFormats.h"
#include "base/UserSettings.h"
#include "logs/ErrorLog.h"
#include "text/DateDisplay.h"
#include "text/NumericText.h"

#include <QFileInfo>
#include <QLocale>

#include <limits>

namespace tcpsrv {


bool FormLoad(ConsoleState& state, const QString& executablePath) {
    const ProcessSettings& g = processSettings();
    if (!executablePath.isEmpty() && FileExists(executablePath))
        state.HeadTitleTip = QStringLiteral("檔案日期:") +
                             QLocale::system().toString(QFileInfo(executablePath).lastModified(), QLocale::ShortFormat);
    state.HeadServiceTip = QStringLiteral("V2.6");
    state.HeadDate = DBDateDisp(currentDateTime().date());
    state.StatusLabel = g.UserID;
    state.Mode.clear();
    return InitForm(state);
}

bool InitForm(ConsoleState& state) {
    const QString& ini = processSettings().IniFile;
    const QString echo = QStringLiteral("ECHO");
    const QString param = QStringLiteral("PARAM");
    const QString prog = settingsSection();

    state.EchoSysCode = QStringLiteral("WNT ");
    state.EchoWaitLimit = 300;
    state.EchoPassword = ReadIni(ini, echo, QStringLiteral("Password"));
    state.CycleTime = static_cast<long>(numericValue(ReadIni(ini, echo, QStringLiteral("CycleTime"))));
    state.EchoPort = ReadIni(ini, echo, QStringLiteral("PortNo"));
    state.EchoServerIP = ReadIni(ini, echo, QStringLiteral("ServerIP"));
    if (state.CycleTime <= 0) {
        state.CycleTime = 60;
        WriteIni(ini, echo, QStringLiteral("CycleTime"), QStringLiteral("60"));
    }
    if (state.EchoPort.isEmpty()) {
        state.EchoPort = QStringLiteral("1777");
        WriteIni(ini, echo, QStringLiteral("PortNo"), state.EchoPort);
    }
    if (state.EchoPassword.isEmpty()) {
        state.EchoPassword = QStringLiteral("9416");
        WriteIni(ini, echo, QStringLiteral("Password"), state.EchoPassword);
    }

    state.ShutDownTime = GetUserSetting(QStringLiteral("ZORBINE"), prog, QStringLiteral("ShutDownTime"));
    state.LoadKPType = GetUserSetting(QStringLiteral("ZORBINE"), prog, QStringLiteral("LoadKPType"));
    state.ETX = QChar(3);
    state.FieldDelimiter = QStringLiteral(";");
    state.ConnectionPassword = GetUserSetting(QStringLiteral("Zelo"), prog, QStringLiteral("LoginPWD"), QStringLiteral("9416"));

    const QString port = ReadIni(ini, param, QStringLiteral("PORTNO"));
    state.ListenPort = port.isEmpty() ? QStringLiteral("3501") : port;
    const QString apid = ReadIni(ini, param, QStringLiteral("APID"));
    state.APID = apid.isEmpty() ? QStringLiteral("QV35") : apid;
    const QString appName = ReadIni(ini, param, QStringLiteral("APName"));
    state.AppName = appName.isEmpty() ? QStringLiteral("餐飲系統") : appName;
    state.HeadService = QStringLiteral("通訊服務-") + state.AppName;
    state.Caption = state.HeadService;

    const double maxClients = numericValue(ReadIni(ini, param, QStringLiteral("MaxClients")));
    state.MaxClients = maxClients == 0 ? 32 : static_cast<long>(maxClients);
    state.Connections = 0;

    // The slots are numbered with a 16-bit count.
    if (state.MaxClients > std::numeric_limits<qint16>::max()) {
        state.SlotsCreated = false;
        LoudError(QStringLiteral("InitForm"),
                  OpError{ErrNo::Overflow, QStringLiteral("溢位 (MaxClients=%1)").arg(state.MaxClients)});
        return false;
    }
    state.SlotsCreated = true;
    state.CountFormat = QStringLiteral("000000");
    state.Mode = QStringLiteral("4.4");
    return true;
}

} // namespace tcpsrv
