// libFuzzer target for INI files as an installer or an operator left them:
// any bytes, in code page 950 or UTF-8. Reading gives what the lines say,
// writing the file back keeps every line, and a value set reads back while
// every other entry stays as it was.
#include "FuzzCheck.h"

#include "base/Ini.h"
#include "text/Big5.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

using namespace tcpsrv;
using namespace tcpsrv::fuzz;

namespace {

// The sections and keys the text names, with what ReadIni gives for each:
// the first 16 sections, the first 16 keys of each, leaving out the key
// given. Every lookup reads the whole text, so a long input stays cheap
// while each kind of line is still looked up.
QStringList entries(const IniText& ini, const QString& skipSection = {}, const QString& skipKey = {}) {
    constexpr qsizetype kLooked = 16;
    QStringList sections{QString()};
    for (const QString& line : ini.lines) {
        const QString t = line.trimmed();
        if (t.startsWith(u'[') && t.contains(u']')) {
            const QString name = t.mid(1, t.indexOf(u']') - 1).trimmed();
            if (!sections.contains(name)) sections << name;
            if (sections.size() == kLooked) break;
        }
    }
    QStringList out;
    for (const QString& section : sections) {
        QStringList keys = iniKeys(ini, section);
        if (!skipKey.isEmpty() && section.compare(skipSection, Qt::CaseInsensitive) == 0)
            keys.removeIf([&](const QString& key) { return key.compare(skipKey, Qt::CaseInsensitive) == 0; });
        for (const QString& key : keys.mid(0, kLooked))
            out << section + u'|' + key + u'=' + iniValue(ini, section, key);
    }
    return out;
}

// The text as code page 950 gives it back, line by line. Lookups run on
// these lines: a key code page 950 cannot hold may now match another key
// (both read "?"), and the file written back reads as they do.
IniText throughBig5(const IniText& ini) {
    IniText out = ini;
    for (QString& line : out.lines)
        line = fromBig5(toBig5(line));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first line names what to write: section, key and value separated
    // by tabs; the rest is the file.
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype cut = input.indexOf('\n');
    const QByteArray bytes = cut < 0 ? input : input.mid(cut + 1);
    const QStringList request = fromBig5(cut < 0 ? QByteArray() : input.left(cut)).split(u'\t');

    const IniText ini = parseIniText(bytes);
    const QStringList before = entries(ini);
    // Written back unchanged, the file reads the same (what code page 950
    // could not decode is written as it can, unless the file is then
    // written as UTF-8).
    const IniText again = parseIniText(iniTextBytes(ini));
    const QStringList expected = again.utf8 ? before : entries(throughBig5(ini));
    check(entries(again) == expected, "a file written back reads the same", [&] {
        return QString(expected.join(u'\n') + QStringLiteral("\n--\n") + entries(again).join(u'\n'));
    });

    if (request.size() < 3) return 0;
    // What a caller writes: a section and key of letters and digits, a value
    // on one line (as the settings dialog and the web password give them).
    const QString section = request[0].trimmed();
    const QString key = request[1].trimmed();
    const QString value = request[2].trimmed();
    const auto plain = [](const QString& name) {
        if (name.isEmpty()) return false;
        for (QChar c : name) {
            if (!(c.isLetterOrNumber() || c == u'_')) return false;
        }
        return true;
    };
    if (!plain(section) || !plain(key) || value.contains(u'\r')) return 0;
    IniText changed = ini;
    setIniValue(changed, section, key, value);
    const IniText written = parseIniText(iniTextBytes(changed));
    // Text the file's encoding cannot hold comes back as it can.
    const QString readable = written.utf8 ? value : fromBig5(toBig5(value));
    check(iniValue(written, section, key) == readable, "a value written reads back", [&] {
        return QString(section + u'|' + key + u'=' + value + QStringLiteral(" -> ") +
                       iniValue(written, section, key));
    });
    const QStringList others = entries(written, section, key);
    const QStringList othersBefore =
        written.utf8 ? entries(ini, section, key) : entries(throughBig5(ini), section, key);
    check(others == othersBefore, "writing one value leaves the others as they were",
          [&] { return QString(othersBefore.join(u'\n') + QStringLiteral("\n--\n") + others.join(u'\n')); });
    return 0;
}
