#pragma once

// What the fuzz targets share: a check that stops the run with a message
// (libFuzzer keeps the input that got there), and a reader of the SQL that
// text from outside ends up in, written apart from the code that builds it.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace tcpsrv::fuzz {

[[noreturn]] inline void fail(const char* what, const QString& detail = QString()) {
    std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

// Qt's warnings about odd input (a file name with a NUL in it, say) are no
// findings; written out for every run they would cost more than the run.
inline const bool kQtWarningsDropped = [] {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg) fail("Qt fatal message", message);
    });
    return true;
}();

// The detail is made only when the check fails: most runs pass every check.
inline void check(bool condition, const char* what) {
    if (!condition) fail(what);
}

template <typename Detail> void check(bool condition, const char* what, Detail&& detail) {
    if (!condition) fail(what, detail());
}

// One SQL literal at the start of text (from), as the shop's statements
// write them: 'text' with doubled apostrophes, a plain decimal number (an
// optional sign, digits, an optional fraction and exponent) or NULL. The
// length taken, or 0 when none starts there.
inline qsizetype literalLength(const QString& text, qsizetype from) {
    const qsizetype n = text.size();
    if (from >= n) return 0;
    if (text[from] == u'\'') {
        for (qsizetype i = from + 1; i < n; ++i) {
            if (text[i] != u'\'') continue;
            if (i + 1 < n && text[i + 1] == u'\'') {
                ++i;
                continue;
            }
            return i + 1 - from;
        }
        return 0;
    }
    if (text.mid(from, 4).compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) return 4;
    qsizetype i = from;
    if (text[i] == u'+' || text[i] == u'-') ++i;
    const auto digits = [&] {
        const qsizetype start = i;
        while (i < n && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        return i - start;
    };
    qsizetype mantissa = digits();
    if (i < n && text[i] == u'.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (text[j] == u'+' || text[j] == u'-')) ++j;
        i = j;
        if (digits() == 0) return 0;
    }
    return i - from;
}

// True when text is exactly one literal.
inline bool isOneLiteral(const QString& text) {
    return !text.isEmpty() && literalLength(text, 0) == text.size();
}

// The values of "... VALUES ( v, v, ... )" when every one is a literal or
// one of the expressions named in extra, separated by commas and blanks,
// and nothing follows the closing parenthesis but blanks; otherwise a
// failed check names what was found.
inline QStringList insertValues(const QString& sql, const QStringList& extra = {}) {
    const qsizetype open = sql.indexOf(QLatin1String("VALUES ("), 0, Qt::CaseInsensitive);
    check(open >= 0, "an INSERT has its VALUES list", [&] { return QString(sql); });
    QStringList values;
    qsizetype i = open + 8;
    const auto blanks = [&] {
        while (i < sql.size() && sql[i] == u' ')
            ++i;
    };
    for (;;) {
        blanks();
        qsizetype length = literalLength(sql, i);
        for (const QString& e : extra) {
            if (length == 0 && sql.mid(i, e.size()) == e) length = e.size();
        }
        check(length > 0, "each value of an INSERT is one literal",
              [&] { return QString(sql.mid(i) + QStringLiteral("\n") + sql); });
        values << sql.mid(i, length);
        i += length;
        blanks();
        check(i < sql.size(), "an INSERT's values end with a parenthesis", [&] { return QString(sql); });
        if (sql[i] == u')') break;
        check(sql[i] == u',', "values are separated by commas",
              [&] { return QString(sql.mid(i) + QStringLiteral("\n") + sql); });
        ++i;
    }
    ++i;
    blanks();
    check(i == sql.size(), "nothing follows an INSERT's values", [&] { return QString(sql); });
    return values;
}

} // namespace tcpsrv::fuzz
