/*
 * Loads the console's settings into ConsoleState at start-up. FormLoad sets the header texts and
 * then hands over to InitForm, which reads the ECHO section of the INI file, user settings and the
 * PARAM section, taking a default wherever a value is empty or out of range. Three ECHO defaults
 * are written back to the file, and a failed write is only logged. The slot count is the one check
 * that stops the set-up: InitForm then returns false and the values after it are left unread.
 */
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

#include <algorithm>
#include <limits>

namespace tcpsrv {

namespace {

// A day in seconds is more than any echo check interval needs.
constexpr double kMaxCycleSeconds = 86400.0 * 366;

// A default the start-up writes back; a file that cannot take it is logged,
// and the value holds for this run anyway.
void writeBack(const QString& ini, const QString& section, const QString& key, const QString& value) {
    // Logged under InitForm as a file access error; the caller keeps the default in state either
    // way.
    if (!WriteIni(ini, section, key, value))
        QuietError(QStringLiteral("InitForm"),
                   OpError{ErrNo::FileAccess,
                           QStringLiteral("無法寫入設定檔 %1: [%2] %3=%4").arg(ini, section, key, value)});
}

} // namespace

void warnOutOfRange(const QString& setting, const QString& text, const QString& fallback) {
    QuietError(
        QStringLiteral("InitForm"),
        OpError{ErrNo::Overflow,
                QStringLiteral("設定值超出範圍, 改用預設值: %1=%2 -> %3").arg(setting, text, fallback)});
}

// The fallback is the value already in state, so the defaults come from ConsoleState; when
// ReadIniInteger reports the text rejected, the raw text is read again so the warning shows what
// the file holds.
qint64 integerSetting(const QString& ini, const QString& section, const QString& key, qint64 fallback,
                      qint64 min, qint64 max) {
    bool rejected = false;
    const qint64 value = ReadIniInteger(ini, section, key, fallback, min, max, &rejected);
    if (rejected)
        warnOutOfRange(section + QLatin1Char('/') + key, ReadIni(ini, section, key),
                       QString::number(fallback));
    return value;
}

bool FormLoad(ConsoleState& state, const QString& executablePath) {
    const ProcessSettings& g = processSettings();
    // Without an existing executable path HeadTitleTip keeps whatever it held.
    if (!executablePath.isEmpty() && FileExists(executablePath))
        state.HeadTitleTip =
            QStringLiteral("檔案日期:") +
            QLocale::system().toString(QFileInfo(executablePath).lastModified(), QLocale::ShortFormat);
    state.HeadServiceTip = QStringLiteral("V2.6");
    state.HeadDate = DBDateDisp(currentDateTime().date());
    state.StatusLabel = g.UserID;
    // Cleared here and set only at the end of a successful InitForm, so an empty Mode follows a
    // failed set-up.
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
    const QString cycleText = ReadIni(ini, echo, QStringLiteral("CycleTime"));
    const double cycle = numericValue(cycleText);
    state.EchoPort = ReadIni(ini, echo, QStringLiteral("PortNo"));
    state.EchoServerIP = ReadIni(ini, echo, QStringLiteral("ServerIP"));
    // The limit is checked before truncation, so a huge value never reaches the long conversion;
    // this default is not written back.
    if (cycle > kMaxCycleSeconds) {
        // Too large for the tick count: the default, and the operator hears of it.
        warnOutOfRange(QStringLiteral("ECHO/CycleTime"), cycleText, QStringLiteral("60"));
        state.CycleTime = 60;
    } else {
        // The fraction is dropped: 90.7 gives 90 ticks.
        state.CycleTime = static_cast<long>(cycle);
    }
    // A value that truncates to 0 or below, such as 0.5 or -3, gets 60, and the 60 is written
    // back.
    if (state.CycleTime <= 0) {
        state.CycleTime = 60;
        writeBack(ini, echo, QStringLiteral("CycleTime"), QStringLiteral("60"));
    }
    if (state.EchoPort.isEmpty()) {
        state.EchoPort = QStringLiteral("1777");
        writeBack(ini, echo, QStringLiteral("PortNo"), state.EchoPort);
    }
    if (state.EchoPassword.isEmpty()) {
        state.EchoPassword = QStringLiteral("9416");
        writeBack(ini, echo, QStringLiteral("Password"), state.EchoPassword);
    }

    state.ShutDownTime = GetUserSetting(QStringLiteral("ZORBINE"), prog, QStringLiteral("ShutDownTime"));
    state.LoadKPType = GetUserSetting(QStringLiteral("ZORBINE"), prog, QStringLiteral("LoadKPType"));
    state.ETX = QChar(3);
    state.FieldDelimiter = QStringLiteral(";");
    state.ConnectionPassword =
        GetUserSetting(QStringLiteral("Zelo"), prog, QStringLiteral("LoginPWD"), QStringLiteral("9416"));

    const QString port = ReadIni(ini, param, QStringLiteral("PORTNO"));
    // PARAM defaults, unlike the three ECHO ones, are not written back.
    state.ListenPort = port.isEmpty() ? QStringLiteral("3501") : port;
    const QString apid = ReadIni(ini, param, QStringLiteral("APID"));
    state.APID = apid.isEmpty() ? QStringLiteral("QV35") : apid;
    const QString appName = ReadIni(ini, param, QStringLiteral("APName"));
    state.AppName = appName.isEmpty() ? QStringLiteral("餐飲系統") : appName;
    state.HeadService = QStringLiteral("通訊服務-") + state.AppName;
    state.Caption = state.HeadService;

    // Beyond what a long holds it is simply too many: the slot check below refuses it.
    const double maxClients =
        std::clamp(numericValue(ReadIni(ini, param, QStringLiteral("MaxClients"))),
                   double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
    // Only 0 picks the default of 32; any other value is kept as read after the clamp.
    state.MaxClients = maxClients == 0 ? 32 : static_cast<long>(maxClients);
    state.Connections = 0;

    // The slots are numbered with a 16-bit count.
    if (state.MaxClients > std::numeric_limits<qint16>::max()) {
        // 40000, for example, fails here: SlotsCreated is false, the loud error names the value,
        // and nothing below is read.
        state.SlotsCreated = false;
        LoudError(QStringLiteral("InitForm"),
                  OpError{ErrNo::Overflow, QStringLiteral("溢位 (MaxClients=%1)").arg(state.MaxClients)});
        return false;
    }
    state.SlotsCreated = true;

    // The limits that keep one connection from holding a slot or the memory.
    state.BindAddress = ReadIni(ini, param, QStringLiteral("BindAddress"));
    // The ranges: login 1 s to one day, pending bytes 64 KiB to 1 TiB, a message 1 byte to 2 GiB,
    // and 0 to 32767 pending connections per address.
    state.LoginTimeoutSeconds = static_cast<int>(integerSetting(
        ini, param, QStringLiteral("LoginTimeoutSeconds"), state.LoginTimeoutSeconds, 1, 24 * 3600));
    state.MaxPendingBytes = integerSetting(ini, param, QStringLiteral("MaxPendingBytes"),
                                           state.MaxPendingBytes, 64 * 1024, qint64(1) << 40);
    state.MaxMessageBytes = integerSetting(ini, param, QStringLiteral("MaxMessageBytes"),
                                           state.MaxMessageBytes, 1, qint64(1) << 31);
    state.MaxPendingPerAddress = static_cast<int>(integerSetting(
        ini, param, QStringLiteral("MaxPendingPerAddress"), state.MaxPendingPerAddress, 0, 32767));
    state.CountFormat = QStringLiteral("000000");
    state.Mode = QStringLiteral("4.4");
    return true;
}

} // namespace tcpsrv
