#include "commands/FtpCommand.h"

#include "base/FileHelpers.h"
#include "base/WinPaths.h"
#include "protocol/Envelope.h"
#include "text/Blanks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tcpsrv {

namespace {

const QString kTooFew = QStringLiteral("參數至要有三個");
const QString kDefaultAccount = QStringLiteral("plumb");

QStringList pieces(const QString& data) {
    QStringList out = trimBlanks(data.mid(6)).split(QLatin1Char(','));
    for (QString& p : out)
        p = trimBlanks(p);
    return out;
}

bool isReg(const QString& piece) {
    return piece.compare(QLatin1String("REG"), Qt::CaseInsensitive) == 0;
}

// An FTPPUT account piece: empty gives the fallback, "REG" the saved value
// (or the fallback when nothing is saved).
QString putPiece(const QString& piece, const QString& saved, const QString& fallback) {
    if (piece.isEmpty()) return fallback;
    if (isReg(piece)) return saved.isEmpty() ? fallback : saved;
    return piece;
}

bool isDir(const std::optional<QString>& path) {
    return path && QFileInfo(*path).isDir();
}

} // namespace

FtpCommand::FtpCommand(QString apid, QString folder, QString iniFile, int port)
    : apid_(std::move(apid)), folder_(std::move(folder)), iniFile_(std::move(iniFile)), port_(port) {}

FtpCommand::Plan FtpCommand::planGet(const QString& data, const QString& clientAddress,
                                     const SavedFtpAccount& saved, const QString& dbHost) const {
    Plan plan;
    const QStringList p = pieces(data.toUpper());
    if (p.size() < 3) {
        plan.failure = kTooFew;
        return plan;
    }
    FtpJob& job = plan.job;
    job.download = true;
    job.server.port = port_;
    job.server.password = p.size() == 6 ? p[5] : saved.password;
    job.server.user = p.size() >= 5 ? p[4] : saved.userName;
    job.server.host = p.size() >= 4 ? p[3] : saved.hostIP;
    if (job.server.host == QLatin1String("HOST")) job.server.host = clientAddress;
    if (job.server.host.isEmpty()) {
        plan.failure = QStringLiteral("分店未設定FTP的IP，請在分店執行分店資料傳送作業");
        return plan;
    }
    job.server.remoteFolder = p[0];
    job.name = p[2];

    if (!p[1].isEmpty()) {
        const std::optional<QString> local = mapClientPath(p[1], folder_, iniFile_);
        if (!local || (!QFileInfo(*local).isDir() && !QDir().mkpath(*local))) {
            plan.failure = QStringLiteral("無法建立下載的目錄");
            return plan;
        }
        job.localFolderText = p[1];
        job.localFolder = *local;
    } else {
        const QString share = QStringLiteral("\\\\") + dbHost + QStringLiteral("\\QV35\\DAT");
        const QString drive = QStringLiteral("C:\\QV35\\DAT");
        if (!dbHost.isEmpty() && isDir(mapClientPath(share, folder_, iniFile_))) {
            job.localFolderText = share;
        } else if (isDir(mapClientPath(drive, folder_, iniFile_))) {
            job.localFolderText = drive;
        }
        job.localFolder =
            job.localFolderText.isEmpty() ? folder_ : *mapClientPath(job.localFolderText, folder_, iniFile_);
        if (job.localFolderText.isEmpty()) job.localFolderText = folder_;
    }

    const std::optional<QString> file = mapBelow(job.localFolder, job.name);
    const QString kCannotDelete = QStringLiteral("無法刪除原有的檔案");
    if (!file) {
        plan.failure = kCannotDelete;
        return plan;
    }
    job.localFile = *file;
    const QFileInfo old(job.localFile);
    if (old.exists() && (old.isDir() || !QFile::remove(job.localFile))) {
        plan.failure = kCannotDelete;
        return plan;
    }
    plan.ok = true;
    return plan;
}

FtpCommand::Plan FtpCommand::planPut(const QString& data, const QString& clientAddress,
                                     const SavedFtpAccount& saved) const {
    Plan plan;
    const QStringList p = pieces(data);
    if (p.size() < 3) {
        plan.failure = kTooFew;
        return plan;
    }
    FtpJob& job = plan.job;
    job.server.port = port_;
    job.server.password = p.size() == 6 ? putPiece(p[5], saved.password, kDefaultAccount) : kDefaultAccount;
    job.server.user = p.size() >= 5 ? putPiece(p[4], saved.userName, kDefaultAccount) : kDefaultAccount;
    job.server.host = p.size() >= 4 ? putPiece(p[3], saved.hostIP, clientAddress) : clientAddress;
    job.server.remoteFolder = p[1];
    job.localFolderText = p[0];
    job.name = p[2];

    const std::optional<QString> local = mapClientPath(p[0], folder_, iniFile_);
    if (!isDir(local)) {
        plan.failure = p[0] + QStringLiteral("不存在");
        return plan;
    }
    job.localFolder = *local;
    const std::optional<QString> file = mapBelow(job.localFolder, job.name);
    if (!file || !QFileInfo(*file).isFile()) {
        plan.failure = job.name + QStringLiteral("不存在");
        return plan;
    }
    job.localFile = *file;
    plan.ok = true;
    return plan;
}

AdminReply FtpCommand::finish(const FtpJob& job, const FtpOutcome& outcome) const {
    if (!job.download) {
        if (!outcome.ok) return AdminReply::failure(outcome.message);
        return AdminReply::success(
            envelope(apid_ + QStringLiteral("FTPPUT"), QStringLiteral("00"), kNoCount, job.name));
    }
    if (!outcome.ok) {
        const QChar comma = QLatin1Char(',');
        return AdminReply::failure(outcome.message + comma + job.server.host + comma + job.server.user +
                                   comma + QStringLiteral("***"));
    }
    // A pattern names no single file: what was fetched is the answer.
    const bool pattern = job.name.contains(QLatin1Char('*')) || job.name.contains(QLatin1Char('?'));
    // The server may have listed the name in another letter case.
    const std::optional<QString> fetched = mapBelow(job.localFolder, job.name);
    if (!pattern && !(fetched && QFileInfo(*fetched).isFile()))
        return AdminReply::failure(QStringLiteral("下載失敗"));
    return AdminReply::success(
        envelope(apid_ + QStringLiteral("FTPGET"), QStringLiteral("00"), kNoCount,
                 job.localFolderText + QLatin1Char('\\') + outcome.names.join(QLatin1Char(','))));
}

} // namespace tcpsrv
