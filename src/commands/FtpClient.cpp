#include "commands/FtpClient.h"

#include "base/PathParts.h"
#include "commands/WildcardName.h"
#include "text/Big5.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tcpsrv {

namespace {

const QString kCannotOpen = QStringLiteral("無法開啟連線");
const QString kCannotLogIn = QStringLiteral("無法登入FTP");
const QString kCannotAccess = QStringLiteral("無法存取檔案");
const QString kNothingToFetch = QStringLiteral("沒有下載檔案..");

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Names travel in code page 950, like every other text of the installation.
QByteArray urlPart(const QString& text) {
    return toBig5(text).toPercentEncoding("/");
}

QByteArray folderUrl(const FtpServer& server) {
    QString host = server.host;
    if (host.count(QLatin1Char(':')) > 1) host = QLatin1Char('[') + host + QLatin1Char(']');
    QByteArray url = "ftp://" + host.toUtf8() + ':' + QByteArray::number(server.port) + '/';
    QString folder = server.remoteFolder;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (folder.isEmpty()) return url;
    // A leading "/" names the server's root rather than the login folder.
    if (folder.startsWith(QLatin1Char('/'))) url += "%2F";
    url += urlPart(folder);
    if (!url.endsWith('/')) url += '/';
    return url;
}

// libcurl hands the pattern over as it stands in the URL, so it is decoded
// here; names compare without regard to case, as Windows servers list them.
int matchName(void*, const char* pattern, const char* name) {
    const QString wildcard = fromBig5(QByteArray::fromPercentEncoding(pattern));
    return wildcardMatches(wildcard, fromBig5(name)) ? CURL_FNMATCHFUNC_MATCH : CURL_FNMATCHFUNC_NOMATCH;
}

struct CurlHandle {
    CURL* curl = nullptr;
    CurlHandle() {
        initialiseCurlOnce();
        curl = curl_easy_init();
    }
    ~CurlHandle() {
        if (curl) curl_easy_cleanup(curl);
    }
};

void applyCommonOptions(CURL* curl, const FtpLimits& limits, const QByteArray& url, const QByteArray& user,
                        const QByteArray& password) {
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");        // a direct connection, whatever the environment says
    curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");     // active mode on the control connection's address
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L); // binary
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);     // runs on worker threads
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connectSeconds));
    curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(limits.connectSeconds) * 1000L);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(limits.responseSeconds));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallSeconds));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.stallBytes));
}

// The client's words for a failed transfer. "started" tells whether any file
// was being moved, which separates a refused login from a broken transfer.
QString failureText(CURLcode code, bool started, const QString& cdFailure) {
    switch (code) {
    case CURLE_FAILED_INIT:
        return kCannotOpen;
    case CURLE_REMOTE_ACCESS_DENIED:
        return cdFailure;
    case CURLE_LOGIN_DENIED:
        return kCannotLogIn;
    case CURLE_UPLOAD_FAILED:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
    case CURLE_CHUNK_FAILED:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_PARTIAL_FILE:
        return kCannotAccess;
    default:
        return started ? kCannotAccess : kCannotLogIn;
    }
}

// State of one wildcard download, shared with libcurl's callbacks.
struct Fetch {
    QString localFolder;
    QStringList names;
    std::unique_ptr<QSaveFile> file;
    QString currentName;
    bool started = false;

    static long begin(const void* info, void* self, int /*remains*/) {
        auto* fetch = static_cast<Fetch*>(self);
        const auto* entry = static_cast<const curl_fileinfo*>(info);
        if (entry->filetype != CURLFILETYPE_FILE) return CURL_CHUNK_BGN_FUNC_SKIP;
        fetch->started = true;
        fetch->currentName = fromBig5(entry->filename);
        const QString name = GetFileName(fetch->currentName);
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return CURL_CHUNK_BGN_FUNC_FAIL;
        fetch->file = std::make_unique<QSaveFile>(QDir(fetch->localFolder).filePath(name));
        return fetch->file->open(QIODevice::WriteOnly) ? CURL_CHUNK_BGN_FUNC_OK : CURL_CHUNK_BGN_FUNC_FAIL;
    }

    static long end(void* self) {
        auto* fetch = static_cast<Fetch*>(self);
        if (!fetch->file) return CURL_CHUNK_END_FUNC_OK; // a skipped entry
        const bool committed = fetch->file->commit();
        fetch->file.reset();
        if (!committed) return CURL_CHUNK_END_FUNC_FAIL;
        fetch->names.append(fetch->currentName);
        return CURL_CHUNK_END_FUNC_OK;
    }

    static size_t write(char* data, size_t size, size_t count, void* self) {
        auto* fetch = static_cast<Fetch*>(self);
        const qint64 bytes = static_cast<qint64>(size * count);
        if (!fetch->file || fetch->file->write(data, bytes) != bytes) return 0;
        return static_cast<size_t>(bytes);
    }
};

struct Send {
    QFile* file = nullptr;
    bool started = false;

    static size_t read(char* buffer, size_t size, size_t count, void* self) {
        auto* send = static_cast<Send*>(self);
        send->started = true;
        const qint64 n = send->file->read(buffer, static_cast<qint64>(size * count));
        return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
    }
};

} // namespace

FtpClient::FtpClient(FtpServer server, FtpLimits limits) : server_(std::move(server)), limits_(limits) {}

FtpOutcome FtpClient::download(const QString& localFolder, const QString& pattern) const {
    FtpOutcome outcome;
    CurlHandle handle;
    if (!handle.curl) {
        outcome.message = kCannotOpen;
        return outcome;
    }
    const QByteArray user = toBig5(server_.user);
    const QByteArray password = toBig5(server_.password);
    applyCommonOptions(handle.curl, limits_, folderUrl(server_) + urlPart(pattern), user, password);

    Fetch fetch;
    fetch.localFolder = localFolder;
    curl_easy_setopt(handle.curl, CURLOPT_WILDCARDMATCH, 1L);
    curl_easy_setopt(handle.curl, CURLOPT_FNMATCH_FUNCTION, &matchName);
    curl_easy_setopt(handle.curl, CURLOPT_CHUNK_BGN_FUNCTION, &Fetch::begin);
    curl_easy_setopt(handle.curl, CURLOPT_CHUNK_END_FUNCTION, &Fetch::end);
    curl_easy_setopt(handle.curl, CURLOPT_CHUNK_DATA, &fetch);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEFUNCTION, &Fetch::write);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEDATA, &fetch);

    const CURLcode code = curl_easy_perform(handle.curl);
    if (fetch.file) fetch.file->cancelWriting(); // a file cut short never replaces the old one
    outcome.names = fetch.names;
    if (code == CURLE_REMOTE_FILE_NOT_FOUND || (code == CURLE_OK && fetch.names.isEmpty())) {
        outcome.message = kNothingToFetch;
        return outcome;
    }
    if (code != CURLE_OK) {
        outcome.message =
            failureText(code, fetch.started, QStringLiteral("無法CD到下載目錄:") + server_.remoteFolder);
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

FtpOutcome FtpClient::upload(const QString& localFile, const QString& remoteName) const {
    FtpOutcome outcome;
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly)) {
        outcome.message = kCannotAccess;
        return outcome;
    }
    CurlHandle handle;
    if (!handle.curl) {
        outcome.message = kCannotOpen;
        return outcome;
    }
    const QByteArray user = toBig5(server_.user);
    const QByteArray password = toBig5(server_.password);
    applyCommonOptions(handle.curl, limits_, folderUrl(server_) + urlPart(remoteName), user, password);

    Send send{&file};
    curl_easy_setopt(handle.curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle.curl, CURLOPT_READFUNCTION, &Send::read);
    curl_easy_setopt(handle.curl, CURLOPT_READDATA, &send);
    curl_easy_setopt(handle.curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(file.size()));

    const CURLcode code = curl_easy_perform(handle.curl);
    if (code != CURLE_OK) {
        outcome.message =
            failureText(code, send.started, QStringLiteral("無法CD到上傳目錄:") + server_.remoteFolder);
        return outcome;
    }
    outcome.ok = true;
    outcome.names.append(remoteName);
    return outcome;
}

} // namespace tcpsrv
