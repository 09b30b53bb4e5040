#include "commands/FileAdmin.h"

#include "base/FileHelpers.h"
#include "base/PathParts.h"
#include "base/WinPaths.h"
#include "commands/WildcardName.h"
#include "logs/ErrorLog.h"
#include "protocol/Envelope.h"
#include "text/Blanks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <filesystem>
#include <system_error>

namespace tcpsrv {

namespace {

const QString kFormatWrong = QStringLiteral("指令格式錯誤");
const QString kMissing = QStringLiteral("不存在");

QString fileTime(const QDateTime& utc) {
    return utc.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// Not every file system keeps a creation time; the last status change is the
// nearest thing it has.
QDateTime creationTime(const QFileInfo& info) {
    const QDateTime born = info.birthTime();
    return born.isValid() ? born : info.metadataChangeTime();
}

// The data after its first blank, trimmed; nothing when there is no blank.
std::optional<QString> afterFirstWord(const QString& data) {
    const qsizetype blank = data.indexOf(QLatin1Char(' '));
    if (blank < 0) return std::nullopt;
    return trimBlanks(data.mid(blank + 1));
}

// Moves a file, replacing the target in one step, so the old target is only
// gone once the new one is in place. Across file systems the file is copied
// beside the target first and then renamed over it.
bool moveReplacing(const QString& source, const QString& target, QString* error) {
    namespace fs = std::filesystem;
    const fs::path from(QFile::encodeName(source).toStdString());
    const fs::path to(QFile::encodeName(target).toStdString());
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (ec != std::errc::cross_device_link) {
        *error = QString::fromStdString(ec.message());
        return false;
    }
    fs::path staged = to;
    staged += ".moving";
    fs::copy_file(from, staged, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(staged, to, ec);
    if (!ec) fs::remove(from, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(staged, ignored);
        *error = QString::fromStdString(ec.message());
        return false;
    }
    return true;
}

} // namespace

FileAdmin::FileAdmin(QString apid, QString folder, QString iniFile)
    : apid_(std::move(apid)), folder_(std::move(folder)), iniFile_(std::move(iniFile)) {}

std::optional<QString> FileAdmin::local(const QString& clientPath) const {
    return mapClientPath(clientPath, folder_, iniFile_);
}

std::optional<QString> FileAdmin::localFile(const QString& clientPath) const {
    const std::optional<QString> path = local(clientPath);
    if (!path) return std::nullopt;
    const QFileInfo info(*path);
    if (!info.exists() || info.isDir()) return std::nullopt;
    return path;
}

AdminReply FileAdmin::listFiles(const QString& data) const {
    QString spec = trimBlanks(data.mid(6));
    if (spec == QLatin1String("\\")) spec.clear();
    QString folder = trimBlanks(GetPath(spec));
    QString name = trimBlanks(GetFileName(spec));
    if (folder.isEmpty()) folder = QStringLiteral("C:\\") + apid_.trimmed() + QStringLiteral("\\EXE");

    const std::optional<QString> localFolder = local(folder);
    if (!localFolder || !QFileInfo(*localFolder).isDir()) return AdminReply::failure(folder + kMissing);
    if (name.isEmpty()) name = QStringLiteral("*.*");
    const QString single = folder + QLatin1Char('\\') + name;
    if (!name.contains(QLatin1Char('*')) && !localFile(single)) return AdminReply::failure(single + kMissing);
    folder = AddTrailingSep(folder, QStringLiteral("\\"));

    const QChar tab = QLatin1Char('\t');
    QStringList records{QStringLiteral("檔案名稱") + tab + QStringLiteral("建立時間") + tab +
                        QStringLiteral("存取時間") + tab + QStringLiteral("修改時間")};
    // Dot files are the hidden ones here; sockets, devices and broken links the system ones.
    const QFileInfoList entries =
        QDir(*localFolder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (!wildcardMatches(name, entry.fileName())) continue;
        records << folder + entry.fileName() + tab + fileTime(creationTime(entry)) + tab +
                       fileTime(entry.lastRead()) + tab + fileTime(entry.lastModified());
    }
    return AdminReply::success(envelope(apid_ + QStringLiteral("LSFILE"), QStringLiteral("00"), kNoCount,
                                        records.join(QLatin1Char(';'))));
}

AdminReply FileAdmin::rename(const QString& data, const QDate& today) const {
    const QStringList pieces = trimBlanks(data.mid(6)).split(QLatin1Char(','));
    const QString source = trimBlanks(pieces[0]);
    QString target = pieces.size() >= 2 ? trimBlanks(pieces[1]) : QString();

    const std::optional<QString> from = localFile(source);
    if (!from) return AdminReply::failure(source + kMissing);
    if (target.isEmpty()) {
        // The date goes before the extension of the file's own name: a dot in
        // a folder name is not an extension, and a name without one just ends
        // with the date.
        const QString stamp = QLatin1Char('_') + today.toString(QStringLiteral("yyMMdd"));
        const qsizetype dot = GetFileName(source).lastIndexOf(QLatin1Char('.'));
        if (dot < 0) {
            target = source + stamp;
        } else {
            const qsizetype at = source.size() - GetFileName(source).size() + dot;
            target = source.left(at) + stamp + source.mid(at);
        }
    }
    const std::optional<QString> to = local(target);
    if (!to) return AdminReply::failure(target + kMissing);

    QString error;
    if (!moveReplacing(*from, *to, &error)) {
        LoudError(QStringLiteral("fmTCPSrv_MsgRENAME"),
                  OpError{ErrNo::FileAccess,
                          source + QStringLiteral(" -> ") + target + QStringLiteral(": ") + error});
        return AdminReply::failure(QString());
    }
    return AdminReply::success(
        envelope(apid_ + QStringLiteral("RENAME"), QStringLiteral("00"), kNoCount, target));
}

AdminReply FileAdmin::remove(const QString& data) const {
    const std::optional<QString> path = afterFirstWord(data);
    if (!path) return AdminReply::failure(kFormatWrong);
    const std::optional<QString> file = localFile(*path);
    if (!file) return AdminReply::failure(*path + kMissing);
    QFile f(*file);
    if (!f.remove()) {
        LoudError(QStringLiteral("fmTCPSrv_MsgDeleteFile"),
                  OpError{ErrNo::FileAccess, *path + QStringLiteral(": ") + f.errorString()});
        return AdminReply::failure(f.errorString());
    }
    return AdminReply::success(envelope(apid_ + QStringLiteral("DelRFL"), QStringLiteral("00"), kNoCount,
                                        QStringLiteral("成功刪除檔案")));
}

AdminReply FileAdmin::run(const QString& data) const {
    const std::optional<QString> path = afterFirstWord(data);
    if (!path) return AdminReply::failure(kFormatWrong);
    const std::optional<QString> file = localFile(*path);
    if (!file) return AdminReply::failure(*path + kMissing);

    const QFileInfo info(*file);
    const QString workingFolder = info.absolutePath();
    const bool started = info.isExecutable()
                             ? QProcess::startDetached(*file, {}, workingFolder)
                             : QProcess::startDetached(QStringLiteral("xdg-open"), {*file}, workingFolder);
    if (!started) {
        LoudError(QStringLiteral("fmTCPSrv_MsgExecFile"),
                  OpError{ErrNo::FileNotFound, QStringLiteral("無法執行 ") + *path});
        return AdminReply::failure(QString());
    }
    return AdminReply::success(envelope(apid_ + QStringLiteral("DelRFL"), QStringLiteral("00"), kNoCount,
                                        QStringLiteral("成功執行")));
}

} // namespace tcpsrv
