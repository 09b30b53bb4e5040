/*
 * Turns the user settings store into the GETREG reply. reply checks the request's length and
 * whether the store can be read, then takes all entries. It filters and masks them through
 * shownRows and packs them under a header row into one SCHEMA envelope. Every refusal comes back
 * as a failure AdminReply and not as an envelope.
 */
#include "commands/RegistryView.h"

#include "logs/ErrorLog.h"
#include "protocol/Envelope.h"

#include <QFile>
#include <QFileInfo>

namespace tcpsrv {

namespace {

const QString kNoRegistry = QStringLiteral("無Registry");

// A store that is there but cannot be read is a failure; a missing one is
// simply empty.
bool readable(const QString& path) {
    if (!QFileInfo::exists(path)) return true;
    QFile f(path);
    return f.open(QIODevice::ReadOnly);
}

} // namespace

RegistryView::RegistryView(UserSettings store) : store_(std::move(store)) {}

bool RegistryView::holdsPassword(const QString& key) {
    return key.contains(QLatin1String("PWD"), Qt::CaseInsensitive) ||
           key.contains(QLatin1String("Password"), Qt::CaseInsensitive);
}

QList<UserSettings::Entry> RegistryView::shownRows(const QList<UserSettings::Entry>& entries) {
    QList<UserSettings::Entry> rows;
    for (UserSettings::Entry e : entries) {
        // "ID_KIT" is matched with case, while "Microsoft" is matched in any case.
        if (e.application.startsWith(QLatin1String("ID_KIT"))) continue;
        if (e.application.toUpper().startsWith(QLatin1String("MICROSOFT"))) continue;
        // NUL characters are taken out of the value before it is sent.
        e.value.remove(QChar(0));
        // Keys such as "DbPwd" or "AdminPASSWORD" match in any case and have their value masked.
        if (holdsPassword(e.key)) e.value = QStringLiteral("***");
        rows.append(e);
    }
    return rows;
}

AdminReply RegistryView::reply(const QString& apid, const QString& data) const {
    // Only the length of the data is checked. Its content is not read here.
    if (data.size() < 6) return AdminReply::failure(QStringLiteral("指令格式錯誤"));
    if (!readable(store_.path())) {
        QuietError(QStringLiteral("bmRegistry_GetCurrentKey"),
                   OpError{ErrNo::FileAccess, QStringLiteral("無法讀取 ") + store_.path()});
        return AdminReply::failure(QStringLiteral("讀取Registry失敗"));
    }
    const QList<UserSettings::Entry> entries = store_.entries();
    // An empty store and a store whose rows are all filtered out give the same failure text.
    if (entries.isEmpty()) return AdminReply::failure(kNoRegistry);
    const QList<UserSettings::Entry> rows = shownRows(entries);
    if (rows.isEmpty()) return AdminReply::failure(kNoRegistry);

    const QChar tab = QLatin1Char('\t');
    // A header row comes first, then one row per entry with its four fields separated by tabs. All
    // rows are joined with ';'.
    QStringList lines{QStringLiteral("KEY 1") + tab + QStringLiteral("KEY 2") + tab +
                      QStringLiteral("KEY 3") + tab + QStringLiteral("Value")};
    for (const UserSettings::Entry& e : rows)
        lines << e.application + tab + e.section + tab + e.key + tab + e.value;
    // The reply word is the client's APID followed by "SCHEMA".
    return AdminReply::success(envelope(apid + QStringLiteral("SCHEMA"), QStringLiteral("00"), kNoCount,
                                        lines.join(QLatin1Char(';'))));
}

} // namespace tcpsrv
