#pragma once

#include "base/UserSettings.h"
#include "commands/AdminReply.h"

#include <QList>

namespace tcpsrv {

// GETREG: every per-user setting of the installation's programs, as rows of
// application, section, key and value.
class RegistryView {
public:
    explicit RegistryView(UserSettings store);

    // The rows shown, in the order of the store: the kit's own "ID_KIT"
    // applications and any "Microsoft" one are left out, and the value of
    // every key that holds a password is sent as "***".
    static QList<UserSettings::Entry> shownRows(const QList<UserSettings::Entry>& entries);
    static bool holdsPassword(const QString& key);

    AdminReply reply(const QString& apid, const QString& data) const;

private:
    UserSettings store_;
};

} // namespace tcpsrv
