#include "db/DbResult.h"

#include "db/DbTypeCode.h"
#include "db/ResultState.h"
#include "db/ValueText.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>

namespace tcpsrv {

namespace detail {

namespace {

sqlite3_stmt* sqliteStatement(const QSqlQuery& query) {
    const QSqlResult* result = query.result();
    if (!result) return nullptr;
    const QVariant handle = result->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0) return nullptr;
    return *static_cast<sqlite3_stmt* const*>(handle.constData());
}

// SQLite keeps dates as text in the form the literals write; other engines
// hand out date values, so SQLite's are turned into the same.
// Digits at text[at, at + count) as a number; -1 when any is not a digit.
int digitsAt(QStringView text, qsizetype at, qsizetype count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// SQLite keeps dates as text: "yyyy/MM/dd" or "yyyy-MM-dd", alone or with
// " HH:mm:ss" (also "THH:mm:ss" after dashes) and optional ".zzz". Read by
// hand: a date parser per value was most of the cost of reading order rows.
QVariant sqliteDateValue(const QVariant& raw) {
    if (raw.isNull()) return raw;
    const QString whole = raw.toString();
    const QStringView text = QStringView(whole).trimmed();
    if (text.size() < 10) return raw;
    const QChar separator = text[4];
    if ((separator != u'/' && separator != u'-') || text[7] != separator) return raw;
    const QDate date(digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2));
    if (digitsAt(text, 0, 4) < 0 || digitsAt(text, 5, 2) < 0 || digitsAt(text, 8, 2) < 0 || !date.isValid())
        return raw;
    if (text.size() == 10) return QDateTime(date, QTime(0, 0));
    const bool blank = text[10] == u' ';
    const bool t = text[10] == u'T' && separator == u'-';
    if ((!blank && !t) || text.size() < 19 || text[13] != u':' || text[16] != u':') return raw;
    const int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    int msec = 0;
    if (text.size() != 19) {
        if (!blank || text.size() != 23 || text[19] != u'.' || (msec = digitsAt(text, 20, 3)) < 0) return raw;
    }
    const QTime time(hour, minute, second, msec);
    if (hour < 0 || minute < 0 || second < 0 || !time.isValid()) return raw;
    return QDateTime(date, time);
}

int typeForField(const QSqlField& field, const QString& driver) {
    // Exact numerics keep their own code, so a reader can tell amounts from counts.
    if (driver == u"QPSQL" && field.typeID() == 1700) return DbTypeCode::Numeric;
    if (driver == u"QODBC" && (field.typeID() == 2 || field.typeID() == 3)) return DbTypeCode::Numeric;
    return DbTypeCode::fromMetaType(field.metaType());
}

} // namespace

ResultState::~ResultState() {
    if (!finished && query.isActive()) query.finish();
}

void ResultState::describe(const std::function<QString(const QString&)>& spelling) {
    const QSqlRecord record = query.record();
    sqlite3_stmt* stmt = sqlite ? sqliteStatement(query) : nullptr;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField f = record.field(i);
        names.append(spelling ? spelling(f.name()) : f.name());
        int code = 0;
        if (stmt) code = DbTypeCode::fromDeclaredType(QString::fromUtf8(sqlite3_column_decltype(stmt, i)));
        declaredTypes.append(code != 0);
        if (code == 0) code = typeForField(f, driver);
        types.append(code);
    }
    rawStatement = stmt;
}

QVector<QVariant> ResultState::readRow() {
    QVector<QVariant> row(names.size());
    for (int i = 0; i < names.size(); ++i) {
        QVariant v = query.value(i);
        if (sqlite && DbTypeCode::isDate(types[i])) v = sqliteDateValue(v);
        row[i] = v;
    }
    return row;
}

// The values as the driver would give them: whole numbers as 64-bit
// integers, reals as doubles, NULL as a null text, blobs as bytes.
QVector<QVariant> ResultState::readRawRow() {
    QVector<QVariant> row(names.size());
    for (int i = 0; i < names.size(); ++i) {
        QVariant v;
        switch (sqlite3_column_type(rawStatement, i)) {
        case SQLITE_INTEGER:
            v = QVariant(static_cast<qint64>(sqlite3_column_int64(rawStatement, i)));
            break;
        case SQLITE_FLOAT:
            v = QVariant(sqlite3_column_double(rawStatement, i));
            break;
        case SQLITE_NULL:
            v = QVariant(QMetaType::fromType<QString>());
            break;
        case SQLITE_BLOB:
            v = QByteArray(static_cast<const char*>(sqlite3_column_blob(rawStatement, i)),
                           sqlite3_column_bytes(rawStatement, i));
            break;
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rawStatement, i));
            v = QString::fromUtf8(text, sqlite3_column_bytes(rawStatement, i));
            break;
        }
        }
        if (DbTypeCode::isDate(types[i])) v = sqliteDateValue(v);
        row[i] = std::move(v);
    }
    return row;
}

bool ResultState::fetchRaw() {
    if (deadline) deadline();
    if (!rawStarted) {
        rawStarted = true;
        // Not busy: the statement ran to its end without a row.
        if (!sqlite3_stmt_busy(rawStatement)) {
            finish();
            return false;
        }
    } else {
        const int rc = sqlite3_step(rawStatement);
        if (rc != SQLITE_ROW) {
            if (rc != SQLITE_DONE) {
                ok = false;
                // Worded as the driver words it.
                error = OpError{ErrNo::Database,
                                QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(rawStatement))) +
                                    QStringLiteral(" Unable to fetch row")};
            }
            finish();
            return false;
        }
    }
    settleTypesFromRow();
    if (onDemand) {
        rowRead = false;
    } else {
        current = readRawRow();
    }
    onRow = true;
    return true;
}

void ResultState::readRowIfWaiting() {
    if (rowRead || !onRow) return;
    current = readRawRow();
    rowRead = true;
}

// SQLite expressions ("0 AS SeqCount") have no declared type: the first
// row's values decide.
void ResultState::settleTypesFromRow() {
    if (typesSettled) return;
    typesSettled = true;
    if (!sqlite) return;
    sqlite3_stmt* stmt = sqliteStatement(query);
    if (!stmt) return;
    for (int i = 0; i < names.size(); ++i) {
        if (declaredTypes[i]) continue;
        switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            types[i] = DbTypeCode::BigInt;
            break;
        case SQLITE_FLOAT:
            types[i] = DbTypeCode::Double;
            break;
        case SQLITE_BLOB:
            types[i] = DbTypeCode::LongVarBinary;
            break;
        case SQLITE_TEXT:
            types[i] = DbTypeCode::VarWChar;
            break;
        default:
            break;
        }
    }
}

bool ResultState::fetch() {
    onRow = false;
    if (finished) return false;
    if (buffered) {
        if (buffer.empty()) {
            finish();
            return false;
        }
        current = std::move(buffer.front());
        buffer.pop_front();
        onRow = true;
        return true;
    }
    if (rawStatement) return fetchRaw();
    if (deadline) deadline();
    if (!query.isActive() || !query.next()) {
        noteFetchError();
        finish();
        return false;
    }
    settleTypesFromRow();
    current = readRow();
    onRow = true;
    return true;
}

void ResultState::drain() {
    if (finished || buffered) return;
    // SQLite results are never kept open across statements (see
    // DbConnection::run): only other engines' results are drained.
    Q_ASSERT(!rawStatement);
    buffered = true;
    if (deadline) deadline();
    while (query.isActive() && query.next()) {
        settleTypesFromRow();
        buffer.push_back(readRow());
    }
    noteFetchError();
    query.finish();
    query = QSqlQuery();
}

void ResultState::keepAll() {
    if (finished || buffered || !ok || !hasRows) return;
    if (!rawStatement) {
        drain();
        return;
    }
    std::deque<QVector<QVariant>> rows;
    while (fetch()) {
        readRowIfWaiting();
        rows.push_back(std::move(current));
    }
    if (!ok) return; // the failure stands for the whole result
    // The statement went back to its connection; the rows are read from here.
    finished = false;
    onRow = false;
    onDemand = false;
    rowRead = true;
    rawStatement = nullptr;
    buffered = true;
    buffer = std::move(rows);
}

// The end of the rows and a failure while reading them look alike to the
// caller's loop: a failure turns the whole result into one.
void ResultState::noteFetchError() {
    const QSqlError e = query.lastError();
    if (e.type() == QSqlError::NoError) return;
    ok = false;
    QString text = e.text().trimmed();
    if (text.isEmpty()) text = QStringLiteral("The database failed while the rows were read.");
    error = OpError{ErrNo::Database, text};
}

void ResultState::finish() {
    finished = true;
    buffer.clear();
    query.finish();
    // A statement the connection keeps prepared is no longer this result's.
    query = QSqlQuery();
}

} // namespace detail

DbResult::DbResult() : d_(std::make_shared<detail::ResultState>()) {
    d_->error = {ErrNo::Database, QStringLiteral("The statement was not run.")};
    d_->finished = true;
}

DbResult::DbResult(std::shared_ptr<detail::ResultState> state) : d_(std::move(state)) {}

bool DbResult::ok() const {
    return d_->ok;
}
const OpError& DbResult::error() const {
    return d_->error;
}
bool DbResult::hasRows() const {
    return d_->hasRows;
}
qint64 DbResult::affectedRows() const {
    return d_->affected;
}
bool DbResult::next() {
    return d_->fetch();
}
int DbResult::fieldCount() const {
    return static_cast<int>(d_->names.size());
}

QString DbResult::fieldName(int index) const {
    return index >= 0 && index < d_->names.size() ? d_->names[index] : QString();
}

int DbResult::fieldType(int index) const {
    return index >= 0 && index < d_->types.size() ? d_->types[index] : 0;
}

int DbResult::indexOf(const QString& name) const {
    for (int i = 0; i < d_->names.size(); ++i) {
        if (d_->names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

QVariant DbResult::value(int index) const {
    d_->readRowIfWaiting();
    if (!d_->onRow || index < 0 || index >= d_->current.size()) return {};
    return d_->current[index];
}

QVariant DbResult::value(const QString& name) const {
    return value(indexOf(name));
}
bool DbResult::isNull(int index) const {
    return value(index).isNull();
}

QString DbResult::text(int index) const {
    const QVariant v = value(index);
    return v.isNull() ? QString() : v.toString();
}

QString DbResult::text(const QString& name) const {
    return text(indexOf(name));
}

DbField DbResult::field(int index) const {
    return DbField{fieldName(index), fieldType(index), value(index)};
}

void DbResult::readValuesOnDemand() {
    d_->onDemand = d_->rawStatement != nullptr;
}

void DbResult::appendSelectText(int index, QString& out) const {
    detail::ResultState& s = *d_;
    if (!s.onRow || index < 0 || index >= s.names.size()) return;
    if (s.rowRead || DbTypeCode::isDate(s.types[index])) {
        out += selectValueText(field(index));
        return;
    }
    sqlite3_stmt* stmt = s.rawStatement;
    switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_NULL:
        return;
    case SQLITE_INTEGER: {
        // Whole numbers read the same in a number column and in any other.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(stmt, index)).ptr;
        out += QLatin1StringView(digits, end - digits);
        return;
    }
    case SQLITE_TEXT:
        if (!DbTypeCode::isNumber(s.types[index])) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
            const int size = sqlite3_column_bytes(stmt, index);
            const bool ascii = std::all_of(text, text + size, [](char c) { return (c & 0x80) == 0; });
            if (ascii) {
                out += QLatin1StringView(text, size);
            } else {
                out += QString::fromUtf8(text, size);
            }
            return;
        }
        break;
    default:
        break;
    }
    // Reals, blobs and text in number columns: as the values are given.
    out += selectValueText(field(index));
}

void DbResult::close() {
    d_->onRow = false;
    d_->finish();
}

} // namespace tcpsrv
