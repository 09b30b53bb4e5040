#include "commands/DailyMessageFile.h"

#include "base/PathParts.h"
#include "base/WinPaths.h"
#include "logs/ErrorLog.h"
#include "protocol/Envelope.h"
#include "text/Big5.h"

#include <QFile>
#include <QFileInfo>

namespace tcpsrv {

QString DailyMessageFile::dataFolder(const QString& kindKey, const QString& dataSource) {
    if (kindKey == QLatin1String("MICROSO") || kindKey == QLatin1String("SQLITE")) {
        if (dataSource.startsWith(QLatin1String("\\\\"))) return GetPath(dataSource);
        return QStringLiteral("C:\\QV35\\DAT");
    }
    return QStringLiteral("\\\\") + dataSource + QStringLiteral("\\QV35\\DAT");
}

DailyMessageFile::DailyMessageFile(QString apid, QString folder, QString iniFile)
    : apid_(std::move(apid)), folder_(std::move(folder)), iniFile_(std::move(iniFile)) {}

AdminReply DailyMessageFile::append(const QString& message, const QString& kindKey, const QString& dataSource,
                                    const QDateTime& now) const {
    const QString folder = dataFolder(kindKey, dataSource);
    if (!QFileInfo(mapWindowsPath(folder, folder_, iniFile_)).isDir())
        return AdminReply::failure(QStringLiteral("該目錄不存在-") + folder);

    const QString name =
        folder + QStringLiteral("\\MSG") + now.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
    QFile file(mapWindowsPath(name, folder_, iniFile_));
    const QByteArray bytes = toBig5(now.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("\r\n") +
                                    message + QStringLiteral("\r\n"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size()) {
        LoudError(QStringLiteral("fmTCPSrv_MsgRealTimeMsgFile"),
                  OpError{ErrNo::FileAccess, name + QStringLiteral(": ") + file.errorString()});
        return AdminReply::failure(QString());
    }
    return AdminReply::success(
        envelope(apid_ + QStringLiteral("RTMSGF"), QStringLiteral("00"), kNoCount, QString()));
}

} // namespace tcpsrv
