/*
 * Splits paths at "\" or "/", whichever comes last.
 */
#include "base/PathParts.h"

namespace tcpsrv {

namespace {

// Gives -1 when neither separator occurs.
qsizetype lastSeparator(const QString& path) {
    return std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
}

} // namespace

QString GetPath(const QString& path) {
    const qsizetype at = lastSeparator(path);
    // At 0 the separator is the first character: "\a" gives an empty path.
    return at <= 0 ? QString() : path.left(at);
}

QString GetFileName(const QString& path) {
    const qsizetype at = lastSeparator(path);
    return at <= 0 ? path : path.mid(at + 1);
}

QString GetFileExt(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Searches the whole text: "dir.v\file" gives "v\file".
    return dot < 0 ? QString() : path.mid(dot + 1);
}

} // namespace tcpsrv
