#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace tcpsrv {

// What tells one state of a file from the next: where it lives, its size
// and its change times. A file replaced by rename gets a new inode.
struct FileStamp {
    bool exists = false;
    quint64 device = 0, inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0, changedNs = 0;

    static FileStamp of(const QString& path);
    bool operator==(const FileStamp&) const = default;
    // Changed within the window: another change within the file system's
    // clock tick would leave the same stamp, so such a state is not kept.
    bool isRecent(qint64 windowNs) const;
    // File times come from a coarse clock (a few milliseconds per tick), and
    // a file written on another machine may be stamped slightly ahead.
    static constexpr qint64 kRecentNs = 2'000'000'000;
};

// The settings files are read on every order (several keys each), and
// reading means open, read, decode and split the file again. This keeps the
// parsed form of each file while its stamp stays the same; any change to the
// file, by this process or another, gives a new stamp and a fresh read.
// Shared by every thread.
template <typename Parsed> class ParsedFileCache {
public:
    using Parse = std::function<Parsed(const QString& path)>;

    explicit ParsedFileCache(Parse parse, qint64 recentNs = FileStamp::kRecentNs)
        : parse_(std::move(parse)), recentNs_(recentNs) {}

    std::shared_ptr<const Parsed> get(const QString& path) {
        const FileStamp stamp = FileStamp::of(path);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = entries_.constFind(path);
            if (it != entries_.constEnd() && it->stamp == stamp) return it->parsed;
        }
        auto parsed = std::make_shared<const Parsed>(parse_(path));
        // Kept only when the file did not change while it was read.
        if (!stamp.isRecent(recentNs_) && FileStamp::of(path) == stamp) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (entries_.size() > 64) entries_.clear(); // a handful of files in practice
            entries_.insert(path, Entry{stamp, parsed});
        }
        return parsed;
    }

private:
    struct Entry {
        FileStamp stamp;
        std::shared_ptr<const Parsed> parsed;
    };
    Parse parse_;
    qint64 recentNs_;
    std::mutex mutex_;
    QHash<QString, Entry> entries_;
};

} // namespace tcpsrv
