#include "base/Ini.h"

#include "base/ParsedFileCache.h"

#include "text/Big5.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace tcpsrv {

namespace {

// Invalid sequences decode to U+FFFD, which does not encode back to the same bytes.
bool isValidUtf8(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

bool hasHighBytes(const QByteArray& bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

} // namespace

IniText parseIniText(QByteArray bytes) {
    IniText ini;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        ini.bom = true;
        ini.utf8 = true;
        // An editor may add its mark to a file that had one. The decoder would
        // drop one more silently, and the file would lose a mark at every write
        // until its first line read otherwise: every leading mark goes here,
        // and the file is written back with one.
        while (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
    } else {
        // Plain ASCII is taken as code page 950, the shop's own encoding.
        ini.utf8 = hasHighBytes(bytes) && isValidUtf8(bytes);
    }
    const QString text = ini.utf8 ? QString::fromUtf8(bytes) : fromBig5(bytes);
    if (!text.contains(QLatin1String("\r\n")) && text.contains(QLatin1Char('\n')))
        ini.eol = QStringLiteral("\n");
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    ini.lines = normalised.split(QLatin1Char('\n'));
    if (!ini.lines.isEmpty() && ini.lines.last().isEmpty()) ini.lines.removeLast();
    return ini;
}

QByteArray iniTextBytes(const IniText& ini) {
    QString text;
    for (const QString& line : ini.lines)
        text += line + ini.eol;
    QByteArray bytes = ini.utf8 ? text.toUtf8() : toBig5(text);
    // Code page 950 text whose bytes happen to be valid UTF-8 (a value of
    // characters whose lead bytes are C2 to DF, say) would be read back as
    // UTF-8: such a text is written as UTF-8 with a byte order mark.
    if (ini.bom || (!ini.utf8 && hasHighBytes(bytes) && isValidUtf8(bytes)))
        bytes = "\xEF\xBB\xBF" + text.toUtf8();
    return bytes;
}

namespace {

IniText load(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return IniText();
    return parseIniText(f.readAll());
}

bool store(const QString& path, const IniText& ini) {
    const QByteArray bytes = iniTextBytes(ini);
    const bool isNew = !QFile::exists(path);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // QSaveFile keeps an existing file's mode; a new one is the owner's only.
    if (isNew && !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return false;
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// The section name of a "[name]" line, or a null string for other lines.
QString sectionOf(const QString& line) {
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('['))) return {};
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0) return {};
    return t.mid(1, close - 1).trimmed();
}

bool isComment(const QString& line) {
    return line.trimmed().startsWith(QLatin1Char(';'));
}

// Splits "key=value" into its trimmed parts; false for lines without "=".
bool splitEntry(const QString& line, QString* key, QString* value) {
    if (isComment(line)) return false;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return false;
    *key = line.left(eq).trimmed();
    *value = line.mid(eq + 1).trimmed();
    return true;
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

ParsedFileCache<IniText>& readCache() {
    static ParsedFileCache<IniText> cache(load);
    return cache;
}

} // namespace

QString iniValue(const IniText& ini, const QString& section, const QString& key) {
    bool inSection = false;
    for (const QString& line : ini.lines) {
        const QString name = sectionOf(line);
        if (!name.isNull()) {
            inSection = sameName(name, section);
            continue;
        }
        if (!inSection) continue;
        QString k, v;
        if (splitEntry(line, &k, &v) && sameName(k, key)) return v;
    }
    return {};
}

QStringList iniKeys(const IniText& ini, const QString& section) {
    QStringList keys;
    bool inSection = false;
    for (const QString& line : ini.lines) {
        const QString name = sectionOf(line);
        if (!name.isNull()) {
            inSection = sameName(name, section);
            continue;
        }
        QString k, v;
        if (inSection && splitEntry(line, &k, &v)) keys << k;
    }
    return keys;
}

void setIniValue(IniText& ini, const QString& section, const QString& key, const QString& value) {
    qsizetype sectionStart = -1; // index of the "[section]" line
    qsizetype lastEntry = -1;    // last non-blank line inside the section
    for (qsizetype i = 0; i < ini.lines.size(); ++i) {
        const QString name = sectionOf(ini.lines[i]);
        if (!name.isNull()) {
            if (sectionStart >= 0) break;
            if (sameName(name, section)) {
                sectionStart = i;
                lastEntry = i;
            }
            continue;
        }
        if (sectionStart < 0) continue;
        QString k, v;
        if (splitEntry(ini.lines[i], &k, &v) && sameName(k, key)) {
            ini.lines[i] = k + QLatin1Char('=') + value;
            return;
        }
        if (!ini.lines[i].trimmed().isEmpty()) lastEntry = i;
    }
    const QString entry = key + QLatin1Char('=') + value;
    if (sectionStart >= 0) {
        ini.lines.insert(lastEntry + 1, entry);
    } else {
        ini.lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
    }
}

QString ReadIni(const QString& file, const QString& section, const QString& key) {
    return iniValue(*readCache().get(file), section, key);
}

QStringList ReadIniKeys(const QString& file, const QString& section) {
    return iniKeys(*readCache().get(file), section);
}

bool WriteIni(const QString& file, const QString& section, const QString& key, const QString& value) {
    IniText ini = load(file);
    setIniValue(ini, section, key, value);
    return store(file, ini);
}

qint64 ReadIniInteger(const QString& file, const QString& section, const QString& key, qint64 fallback,
                      qint64 min, qint64 max, bool* rejected) {
    if (rejected) *rejected = false;
    const QString text = ReadIni(file, section, key);
    if (text.isEmpty()) return fallback;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (ok && n >= min && n <= max) return n;
    if (rejected) *rejected = true;
    return fallback;
}

} // namespace tcpsrv
