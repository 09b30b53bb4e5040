/*
 * Extends SQLite connections through the native handle that Qt's driver exposes. It registers
 * getdate(), now(), left() and right(), installs a shorter busy wait, and reads the last rowid and
 * autocommit state without running a statement. rewriteLeftRightCalls turns left( and right( calls
 * into quoted names, which SQLite resolves as calls to the functions registered here.
 * registerSqliteFunctions needs an open connection; with none it fails and reports why.
 */
#include "db/SqliteExtensions.h"

#include "base/Clock.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace tcpsrv {

namespace {

// The clock is read on each call. SQLITE_TRANSIENT makes SQLite copy the text before the local
// byte array is freed.
void serverNow(sqlite3_context* context, int, sqlite3_value**) {
    const QByteArray text = currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toUtf8();
    sqlite3_result_text(context, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// left(text, n) and right(text, n) count characters, not bytes.
void leftOrRight(sqlite3_context* context, sqlite3_value** args, bool left) {
    // A NULL in either argument gives NULL.
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(args[0])));
    // A negative count is clamped to 0, so left('abc', -1) gives an empty string.
    const qsizetype count = qMax<sqlite3_int64>(0, sqlite3_value_int64(args[1]));
    const QByteArray out = (left ? text.left(count) : text.right(count)).toUtf8();
    sqlite3_result_text(context, out.constData(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void leftFunction(sqlite3_context* c, int, sqlite3_value** a) {
    leftOrRight(c, a, true);
}
void rightFunction(sqlite3_context* c, int, sqlite3_value** a) {
    leftOrRight(c, a, false);
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

// The writer that holds the lock (the service, the spooler, another
// program) is usually done within a millisecond; SQLite's own wait sleeps
// 1, 2, 5, 10, 20, 25 ms and more between tries, so an order could wait many
// times longer than the lock was held. This one tries every 100 us at first,
// then every millisecond, and gives up after the same 5 s.
static int shortBusyWait(void*, int tries) {
    // The first 20 tries sleep 100 us each, about 2 ms in all, and each try after that sleeps 1
    // ms. At try 5018, 2000 + 4998 * 1000 us reaches 5 s, so 0 is returned and SQLite reports the
    // database as busy.
    constexpr int kQuickTries = 20;
    const long waitedUs =
        tries < kQuickTries ? tries * 100L : kQuickTries * 100L + (tries - kQuickTries) * 1000L;
    if (waitedUs >= 5'000'000L) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(tries < kQuickTries ? 100 : 1000));
    return 1;
}

// The connection's SQLite handle; the variant holds none when the driver is not SQLite's.
static bool sqliteHandle(const QSqlDatabase& db, sqlite3** h) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The variant's type name is checked before its data is read as a sqlite3 pointer.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return false;
    *h = *static_cast<sqlite3* const*>(handle.constData());
    return true;
}

qint64 sqliteLastInsertRowid(const QSqlDatabase& db) {
    sqlite3* h = nullptr;
    // A null handle means the connection is not open; that case also gives -1.
    return sqliteHandle(db, &h) && h ? static_cast<qint64>(sqlite3_last_insert_rowid(h)) : -1;
}

int sqliteAutocommit(const QSqlDatabase& db) {
    sqlite3* h = nullptr;
    return sqliteHandle(db, &h) && h ? (sqlite3_get_autocommit(h) != 0 ? 1 : 0) : -1;
}

void configureSqliteLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Refused (harmlessly) when the library was already started.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    });
}

bool registerSqliteFunctions(const QSqlDatabase& db, QString* error) {
    sqlite3* h = nullptr;
    if (!sqliteHandle(db, &h)) {
        if (error) *error = QStringLiteral("The SQLite handle is not available.");
        return false;
    }
    if (!h) {
        if (error) *error = QStringLiteral("The SQLite connection is not open.");
        return false;
    }
    const int deterministic = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // The four result codes are ORed, so any non-zero value means at least one registration
    // failed. The clock functions are not marked deterministic because their result changes
    // between calls.
    const int rc =
        sqlite3_create_function_v2(h, "getdate", 0, SQLITE_UTF8, nullptr, serverNow, nullptr, nullptr,
                                   nullptr) |
        sqlite3_create_function_v2(h, "now", 0, SQLITE_UTF8, nullptr, serverNow, nullptr, nullptr, nullptr) |
        sqlite3_create_function_v2(h, "left", 2, deterministic, nullptr, leftFunction, nullptr, nullptr,
                                   nullptr) |
        sqlite3_create_function_v2(h, "right", 2, deterministic, nullptr, rightFunction, nullptr, nullptr,
                                   nullptr);
    if (rc != SQLITE_OK) {
        if (error) *error = QString::fromUtf8(sqlite3_errmsg(h));
        return false;
    }
    // Installing a busy handler replaces any busy timeout the connection had.
    sqlite3_busy_handler(h, shortBusyWait, nullptr);
    return true;
}

QString rewriteLeftRightCalls(const QString& sql) {
    QString out;
    out.reserve(sql.size() + 8);
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        // Quoted text and bracketed or backticked names are copied verbatim up to their closing
        // character. An unclosed quote copies the rest of the statement.
        if (c == u'\'' || c == u'"' || c == u'[' || c == u'`') {
            const QChar close = c == u'[' ? u']' : c;
            qsizetype end = sql.indexOf(close, i + 1);
            end = end < 0 ? n : end + 1;
            out += QStringView(sql).mid(i, end - i);
            i = end;
            continue;
        }
        // Only a whole word is examined, so a name like "myleft(" stays as it is.
        if (isWordChar(c) && (i == 0 || !isWordChar(sql[i - 1]))) {
            qsizetype end = i;
            while (end < n && isWordChar(sql[end]))
                ++end;
            const QStringView word = QStringView(sql).mid(i, end - i);
            qsizetype after = end;
            while (after < n && sql[after].isSpace())
                ++after;
            const bool isCall = after < n && sql[after] == u'(';
            // A qualified name such as t.left( is left alone.
            const bool precededByDot = i > 0 && sql[i - 1] == u'.';
            if (isCall && !precededByDot &&
                (word.compare(u"left", Qt::CaseInsensitive) == 0 ||
                 word.compare(u"right", Qt::CaseInsensitive) == 0)) {
                // "LEFT (Name, 2)" becomes "\"left\" (Name, 2)". The blanks before the parenthesis
                // are kept, because scanning resumes at the end of the word.
                out += u'"' + word.toString().toLower() + u'"';
            } else {
                out += word;
            }
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace tcpsrv
