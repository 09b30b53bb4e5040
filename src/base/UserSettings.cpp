/*
 * Keeps the per-user settings file as a list of "[application\section]" blocks of key=value pairs.
 * Reads go through a process-wide ParsedFileCache, so a file that is unchanged is not parsed
 * again. Each write takes the ".lock" file's exclusive flock, parses the file afresh, applies the
 * change in memory, and writes the whole text to a temporary file that is renamed over the store.
 * The rename gives the file a new inode, so the cache sees a new stamp.
 */
#include "base/UserSettings.h"

#include "base/ParsedFileCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tcpsrv {

namespace {

// One header and its pairs in file order. Duplicate blocks or keys are kept as they were read.
struct Block {
    QString application;
    QString section;
    QList<QPair<QString, QString>> values;
};

bool same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A missing or unreadable file gives no blocks. The header is split at its first backslash:
// "[App\Sec\Sub]" gives application "App" and section "Sec\Sub"; with no backslash, the section is
// empty.
QList<Block> parse(const QString& path) {
    QList<Block> blocks;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return blocks;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Drops the "\r" of CRLF line ends.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2);
            const qsizetype sep = name.indexOf(QLatin1Char('\\'));
            blocks.append(
                Block{sep < 0 ? name : name.left(sep), sep < 0 ? QString() : name.mid(sep + 1), {}});
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines with no "=" or one at the start, and pairs before any header, are dropped. Keys
        // and values are not trimmed.
        if (eq <= 0 || blocks.isEmpty()) continue;
        blocks.last().values.append({line.left(eq), line.mid(eq + 1)});
    }
    return blocks;
}

// Writes with "\n" line ends and always puts the backslash in the header. Lines that parse dropped
// are not written back.
QByteArray serialise(const QList<Block>& blocks) {
    QString text;
    for (const Block& b : blocks) {
        // A block left empty, for example after its last key was removed, loses its header too.
        if (b.values.isEmpty()) continue;
        text += QLatin1Char('[') + b.application + QLatin1Char('\\') + b.section + QStringLiteral("]\n");
        for (const auto& [key, value] : b.values)
            text += key + QLatin1Char('=') + value + QLatin1Char('\n');
    }
    return text.toUtf8();
}

// Line breaks cannot live in one line of the file; they become blanks.
QString oneLine(QString value) {
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

// The temporary file sits next to the target, so rename replaces the target in one step. Readers
// see either the old file or the new one.
bool writeWhole(const QString& path, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray tmpl = target + ".XXXXXX";
    const int fd = mkstemp(tmpl.data());
    if (fd < 0) return false;
    // A new store is the owner's only; an existing one keeps the mode it was given.
    struct stat existing {};
    // mkstemp makes the file 0600; fchmod then applies the existing file's permission bits, or
    // 0600 for a new store.
    const mode_t mode = ::stat(target.constData(), &existing) == 0 ? (existing.st_mode & 07777) : 0600;
    bool ok = fchmod(fd, mode) == 0;
    qsizetype done = 0;
    // Loops over short writes. A zero-byte write counts as failure and ends the loop.
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += n;
    }
    // fsync runs before the rename, so the name never points at data still in flight.
    ok = ok && fsync(fd) == 0;
    // close runs even after a failure, so the descriptor is never left open.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmpl.constData(), target.constData()) == 0;
    // On any failure the temporary file is removed and the store stays as it was.
    if (!ok) ::unlink(tmpl.constData());
    return ok;
}

// Holds the store's exclusive lock for one read-modify-write.
class WriteLock {
public:
    explicit WriteLock(const QString& path) {
        fd_ = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            int rc;
            // Blocks until the lock is free, and retries when a signal interrupts the wait.
            do {
                rc = flock(fd_, LOCK_EX);
            } while (rc != 0 && errno == EINTR);
            locked_ = rc == 0;
        }
    }
    ~WriteLock() {
        if (fd_ >= 0) ::close(fd_); // closing releases the lock
    }
    bool locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
};

// One cache for every UserSettings object, keyed by path.
ParsedFileCache<QList<Block>>& readCache() {
    static ParsedFileCache<QList<Block>> cache(parse);
    return cache;
}

// Creates the folder first so the lock and the temporary file can be made. It parses directly, not
// through the cache, so changes another writer made before the lock was taken are seen.
template <typename Change> bool modify(const QString& path, Change change) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteLock lock(path);
    if (!lock.locked()) return false;
    QList<Block> blocks = parse(path);
    // A change that reports false writes nothing and still counts as success.
    if (!change(blocks)) return true; // nothing to change
    return writeWhole(path, serialise(blocks));
}

} // namespace

UserSettings::UserSettings(QString path) : path_(std::move(path)) {}

QString UserSettings::defaultPath() {
    // An unset or empty XDG_CONFIG_HOME falls back to ~/.config.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tcpsrv/user-settings.ini");
}

QString UserSettings::read(const QString& application, const QString& section, const QString& key,
                           const QString& fallback) const {
    // The shared_ptr keeps this parse alive even if the cache is cleared meanwhile.
    const std::shared_ptr<const QList<Block>> blocks = readCache().get(path_);
    for (const Block& b : *blocks) {
        // The first matching block that holds the key wins; later duplicates are never read.
        if (!same(b.application, application) || !same(b.section, section)) continue;
        for (const auto& [k, v] : b.values)
            if (same(k, key)) return v;
    }
    return fallback;
}

bool UserSettings::save(const QString& application, const QString& section, const QString& key,
                        const QString& value) {
    // Line breaks become blanks before the store is touched.
    const QString stored = oneLine(value);
    return modify(path_, [&](QList<Block>& blocks) {
        for (Block& b : blocks) {
            if (!same(b.application, application) || !same(b.section, section)) continue;
            for (auto& [k, v] : b.values) {
                // An existing key keeps the spelling it was stored with; only its value changes.
                if (same(k, key)) {
                    v = stored;
                    return true;
                }
            }
            // A new key goes at the end of the first matching block.
            b.values.append({key, stored});
            return true;
        }
        // No matching block: a new block is appended at the end of the file.
        blocks.append(Block{application, section, {{key, stored}}});
        return true;
    });
}

bool UserSettings::remove(const QString& application, const QString& section, const QString& key) {
    return modify(path_, [&](QList<Block>& blocks) {
        for (Block& b : blocks) {
            if (!same(b.application, application) || !same(b.section, section)) continue;
            // Only the first match is removed. A block without the key lets the search go on to
            // later matching blocks.
            for (qsizetype i = 0; i < b.values.size(); ++i) {
                if (same(b.values[i].first, key)) {
                    b.values.removeAt(i);
                    return true;
                }
            }
        }
        // An absent key means no write, and modify still returns true.
        return false;
    });
}

QList<UserSettings::Entry> UserSettings::entries() const {
    QList<Entry> out;
    const std::shared_ptr<const QList<Block>> blocks = readCache().get(path_);
    for (const Block& b : *blocks)
        for (const auto& [k, v] : b.values)
            out.append(Entry{b.application, b.section, k, v});
    return out;
}

// Each call builds a store on the default path; the shared cache keeps repeated reads from parsing
// again.
QString GetUserSetting(const QString& application, const QString& section, const QString& key,
                       const QString& fallback) {
    return UserSettings().read(application, section, key, fallback);
}

bool SaveUserSetting(const QString& application, const QString& section, const QString& key,
                     const QString& value) {
    return UserSettings().save(application, section, key, value);
}

} // namespace tcpsrv
