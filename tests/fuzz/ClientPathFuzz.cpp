// libFuzzer target for Windows paths a client names (file, folder and
// update commands): the path it maps to never leaves the drive, share or
// home it names, and the path parts split and join back.
#include "FuzzCheck.h"

#include "base/PathParts.h"
#include "base/WinPaths.h"
#include "commands/ClientPaths.h"
#include "text/Big5.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace tcpsrv;
using namespace tcpsrv::fuzz;

namespace {

// A home with a mapped drive, a mapped share and folders to match case
// against, as a shop's server has them.
struct Home {
    QTemporaryDir dir;
    QString home;
    QString ini;
    QStringList roots; // every folder a client path may land in

    // Builds a home folder holding a drives/c tree and a unc tree, plus a mapped drive and a
    // mapped share outside the home. The INI maps D and \\POS\SHARE to those two and E to a
    // relative path. roots holds just the three folders a resolved path may land in.
    Home() {
        home = QDir::cleanPath(dir.path() + QStringLiteral("/home"));
        const QString mappedDrive = QDir::cleanPath(dir.path() + QStringLiteral("/pos/d"));
        const QString mappedShare = QDir::cleanPath(dir.path() + QStringLiteral("/pos/share"));
        // The folder names differ in case from one another (QV35/DAT, qv35/Dat), so case matching
        // has real folders to find.
        for (const QString& folder :
             {home + QStringLiteral("/drives/c/QV35/DAT"), home + QStringLiteral("/MENU"),
              home + QStringLiteral("/unc/dbsrv/qv35/Dat"), mappedDrive + QStringLiteral("/Menu"),
              mappedShare + QStringLiteral("/LOG")})
            QDir().mkpath(folder);
        ini = home + QStringLiteral("/tcpsrv.INI");
        QFile f(ini);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(("[DRIVES]\r\nD=" + mappedDrive + "\r\n\\\\POS\\SHARE=" + mappedShare +
                     "\r\nE=relative/e\r\n")
                        .toUtf8());
        }
        roots = {home, mappedDrive, mappedShare};
    }
};

Home& home() {
    // Built on the first run and kept for the whole process; it is never deleted, so the temporary
    // directory stays while the fuzzer runs.
    static Home* h = new Home();
    return *h;
}

// cleanPath collapses "..", so a path is judged by where it lands. Appending '/' to the root stops
// a sibling such as ".../home2" from counting as inside ".../home".
bool inside(const QString& path, const QString& root) {
    const QString clean = QDir::cleanPath(path);
    return clean == root || clean.startsWith(root + u'/');
}

bool insideAny(const QString& path) {
    for (const QString& root : home().roots) {
        if (inside(path, root)) return true;
    }
    return false;
}

void checkParts(const QString& path) {
    const QString folder = GetPath(path);
    const QString name = GetFileName(path);
    const QString ext = GetFileExt(path);
    check(path.endsWith(name), "the file name ends the path", [&] { return QString(path); });
    // When there is a folder, the path must be exactly folder, one separator and name.
    if (!folder.isEmpty()) {
        check(path.size() == folder.size() + 1 + name.size() && path.startsWith(folder),
              "folder, separator and name make the path", [&] { return QString(path); });
    }
    check(ext.isEmpty() || path.endsWith(u'.' + ext), "the extension ends the path",
          [&] { return QString(path); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Home& h = home();
    // The fuzz bytes are decoded from Big5, as a client's text is.
    const QString path = fromBig5(QByteArrayView(data, static_cast<qsizetype>(size)));
    checkParts(path);

    QString local;
    // Only paths that resolve are checked; rejecting a path is always allowed.
    if (resolveClientPath(path, &local, h.home, h.ini))
        check(insideAny(local), "a client's path stays in the home or a mapped drive",
              [&] { return QString(path + QStringLiteral(" -> ") + local); });
    if (const std::optional<QString> mapped = mapClientPath(path, h.home, h.ini))
        check(insideAny(*mapped), "a client's path stays in the home or a mapped drive",
              [&] { return QString(path + QStringLiteral(" -> ") + *mapped); });
    const QString below = h.home + QStringLiteral("/MENU");
    if (const std::optional<QString> mapped = mapBelow(below, path))
        check(inside(*mapped, below), "a path below a folder stays in it",
              [&] { return QString(path + QStringLiteral(" -> ") + *mapped); });
    // Failures never return here; check aborts the process instead.
    return 0;
}
