/*
 * Builds a backup table from (printer, backup) pairs. Names are normalized, pairs that mix a raw
 * and a page printer are refused with a message, and every loop is refused whole. The surviving
 * entries are kept by upper-cased key. backupOf, chainOf and printersWithBackup only read that map
 * afterwards, so every chain they follow ends.
 */
#include "printing/spool/BackupChains.h"

#include "base/Ini.h"
#include "printing/spool/RawPort.h"

#include <QSet>

namespace tcpsrv {

QString printerSpelling(const QString& name) {
    const QString trimmed = name.trimmed();
    // Only port names are upper-cased; a queue name keeps its letter case, though lookups still
    // match it case-insensitively by key.
    return isRawPortName(trimmed) ? trimmed.toUpper() : trimmed;
}

BackupChains::BackupChains(const QList<QPair<QString, QString>>& entries) {
    for (const auto& [printerName, backupName] : entries) {
        const QString printer = printerSpelling(printerName);
        const QString backup = printerSpelling(backupName);
        // A blank name or backup is dropped without a refusal.
        if (printer.isEmpty() || backup.isEmpty()) continue;
        if (isRawPortName(printer) != isRawPortName(backup)) {
            refusals_.append(
                QStringLiteral("備援印表機設定不符 (backup printer refused): %1=%2, a %3 printer cannot take "
                               "the jobs of a %4 printer")
                    .arg(printer, backup,
                         isRawPortName(backup) ? QStringLiteral("raw") : QStringLiteral("page"),
                         isRawPortName(printer) ? QStringLiteral("raw") : QStringLiteral("page")));
            continue;
        }
        // QMap::insert replaces an earlier entry under the same upper-cased key, so the last such
        // line of the file wins.
        backupOf_.insert(printer.toUpper(), Entry{printer, backup});
    }
    // Loops: each is refused whole, every printer in it left without a backup.
    QSet<QString> inLoop;
    // Each walk stops when the next printer has no backup (a plain chain), is already on this path
    // (a loop), or is in a loop found earlier.
    for (auto it = backupOf_.cbegin(); it != backupOf_.cend(); ++it) {
        if (inLoop.contains(it.key())) continue;
        QStringList path{it.value().printer};
        QStringList keys{it.key()};
        QString next = it.value().backup.toUpper();
        while (backupOf_.contains(next) && !keys.contains(next) && !inLoop.contains(next)) {
            path.append(backupOf_.value(next).printer);
            keys.append(next);
            next = backupOf_.value(next).backup.toUpper();
        }
        // A negative start means the walk ended off its own path, so there is no new loop.
        // Example: LPT1=LPT2, LPT2=LPT3, LPT3=LPT2 gives keys {LPT1, LPT2, LPT3} and next LPT2, so
        // start is 1 and the refusal reads "LPT2 -> LPT3 -> LPT2".
        const qsizetype start = keys.indexOf(next);
        if (start < 0) continue;
        QStringList loop = path.mid(start);
        loop.append(loop.first());
        refusals_.append(QStringLiteral("備援印表機循環 (backup printers in a loop, refused): %1")
                             .arg(loop.join(u" -> ")));
        // Only the loop's own members are marked. A printer leading into it, like LPT1 above,
        // keeps its backup.
        for (qsizetype i = start; i < keys.size(); ++i)
            inLoop.insert(keys[i]);
    }
    // Removal waits until the walks are done, so the map is not changed while it is being
    // iterated.
    for (const QString& key : std::as_const(inLoop))
        backupOf_.remove(key);
}

BackupChains BackupChains::fromIni(const QString& iniFile) {
    const QString section = QStringLiteral("BACKUP");
    QList<QPair<QString, QString>> entries;
    for (const QString& key : ReadIniKeys(iniFile, section))
        entries.append({key, ReadIni(iniFile, section, key)});
    return BackupChains(entries);
}

QString BackupChains::backupOf(const QString& printer) const {
    return backupOf_.value(printer.trimmed().toUpper()).backup;
}

QStringList BackupChains::chainOf(const QString& printer) const {
    QStringList chain{printerSpelling(printer)};
    // backupOf trims and upper-cases each name, so every step finds its key whatever the spelling.
    for (QString next = backupOf(printer); !next.isEmpty(); next = backupOf(next))
        chain.append(next); // no loops are left, so this ends
    return chain;
}

QStringList BackupChains::printersWithBackup() const {
    QStringList names;
    // Yields the names as spelled in the entries, in the order of their keys.
    for (const Entry& e : backupOf_)
        names.append(e.printer);
    return names;
}

} // namespace tcpsrv
