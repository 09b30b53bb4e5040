#pragma once

#include <QList>
#include <QString>

namespace tcpsrv {

// The per-user settings store: values addressed by application, section and
// key, kept in ${XDG_CONFIG_HOME:-$HOME/.config}/tcpsrv/user-settings.ini with
// one "[APPLICATION\SECTION]" block per pair. Names compare without regard to
// case and keep the spelling they were first written with. The file holds
// passwords: it is created with mode 0600 (an existing file keeps its mode),
// and every write replaces it whole (temporary file renamed under an
// exclusive lock), so no writer ever loses another's change or leaves a torn
// file.
class UserSettings {
public:
    struct Entry {
        QString application;
        QString section;
        QString key;
        QString value;
    };

    explicit UserSettings(QString path = defaultPath());

    static QString defaultPath();
    const QString& path() const { return path_; }

    QString read(const QString& application, const QString& section, const QString& key,
                 const QString& fallback = QString()) const;
    bool save(const QString& application, const QString& section, const QString& key, const QString& value);
    bool remove(const QString& application, const QString& section, const QString& key);

    // Every entry, in the order of the file.
    QList<Entry> entries() const;

private:
    QString path_;
};

// Reads and saves through the store of the current user.
QString GetUserSetting(const QString& application, const QString& section, const QString& key,
                       const QString& fallback = QString());
bool SaveUserSetting(const QString& application, const QString& section, const QString& key,
                     const QString& value);

} // namespace tcpsrv
