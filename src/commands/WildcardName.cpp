/*
 * Tests a file name against a wildcard pattern with one pass per pattern character over a table of
 * matched name prefixes; the public function then lets a trailing ".*" match a dotless name.
 */
#include "commands/WildcardName.h"

#include <vector>

namespace tcpsrv {

namespace {

bool globMatches(const QString& pattern, const QString& name) {
    // matched[j]: the pattern so far matches the first j characters of the name.
    std::vector<char> matched(static_cast<size_t>(name.size()) + 1, 0);
    matched[0] = 1;
    for (const QChar p : pattern) {
        std::vector<char> next(matched.size(), 0);
        if (p == QLatin1Char('*')) {
            char any = 0;
            // A star carries any earlier match forward to every longer prefix: a running OR.
            for (size_t j = 0; j < matched.size(); ++j)
                next[j] = any = any || matched[j];
        } else {
            for (size_t j = 1; j < matched.size(); ++j) {
                const QChar c = name[static_cast<qsizetype>(j - 1)];
                next[j] =
                    matched[j - 1] && (p == QLatin1Char('?') ||
                                       QString::compare(QString(p), QString(c), Qt::CaseInsensitive) == 0);
            }
        }
        matched.swap(next);
    }
    return matched.back() != 0;
}

} // namespace

bool wildcardMatches(const QString& pattern, const QString& name) {
    if (globMatches(pattern, name)) return true;
    // For "readme.*" and "README": no dot, so "readme" is tried and matches.
    return pattern.endsWith(QLatin1String(".*")) && !name.contains(QLatin1Char('.')) &&
           globMatches(pattern.chopped(2), name);
}

} // namespace tcpsrv
