#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace tcpsrv {

// The backup printers of a home, INI section "BACKUP": each key a printer
// as the shop names it (LPT1..LPT9, COM1..COM9 or a CUPS queue), its value
// the printer that takes over its jobs when it stops taking them. Entries
// follow one another into chains (LPT1=LPT2, LPT2=COM1). An entry that
// closes a loop, or gives a raw printer a page printer as backup (or the
// other way round), is refused: refusals() names each one, and the printer
// then has no backup. Printers are told apart by their name upper-cased, as
// the spooler does; a port name is kept upper-cased, a queue as written.
class BackupChains {
public:
    BackupChains() = default;
    // Entries as (printer, backup) pairs in file order.
    explicit BackupChains(const QList<QPair<QString, QString>>& entries);
    static BackupChains fromIni(const QString& iniFile);

    bool isEmpty() const { return backupOf_.isEmpty(); }
    // The printer that takes over from this one; empty when none.
    QString backupOf(const QString& printer) const;
    // The printer and its backups in order: {LPT1, LPT2, COM1}.
    QStringList chainOf(const QString& printer) const;
    // Every printer that has a backup, by key (upper-cased name).
    QStringList printersWithBackup() const;
    // Why entries were refused, one text each.
    const QStringList& refusals() const { return refusals_; }

private:
    struct Entry {
        QString printer; // as spelled
        QString backup;
    };
    QMap<QString, Entry> backupOf_; // by the printer's key
    QStringList refusals_;
};

// A printer's name as the spooler spells it: a port name upper-cased, a
// CUPS queue as it is.
QString printerSpelling(const QString& name);

} // namespace tcpsrv
