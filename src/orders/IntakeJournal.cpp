/*
 * Keeps a SQLite journal of received requests and their outcomes, on a Qt SQL connection whose
 * name is unique to each object. open either reads an existing file's id read-only, or prepares
 * the tables and makes one write to prove the file takes writes. append inserts requests and
 * applies marks in one transaction, and returns ids made of the journal's random id and each row's
 * seq. mark updates states, and the queries read rows back through select. Every append and mark,
 * whether it succeeds or fails, is reported to HomeDisk, so a full disk is noticed and so is its
 * end.
 */
#include "orders/IntakeJournal.h"

#include "db/SqliteExtensions.h"
#include "logs/HomeDisk.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

const QString kLabel = u"IntakeJournal"_s;
const QString kTimeFormat = u"yyyy-MM-dd HH:mm:ss.zzz"_s;
// SQLite's words for SQLITE_FULL.
const QString kNoRoom = u"database or disk is full"_s;

// The counter gives each object a distinct connection name even when two journals share a path,
// for example "intake-P-0" and "intake-P-1". The destructor then removes only its own connection.
QString connectionNameFor(const QString& path) {
    static QAtomicInteger<quint64> made;
    return u"intake-%1-%2"_s.arg(path).arg(made.fetchAndAddRelaxed(1));
}

// Every SQL failure becomes a file-access error under this file's label. The driver's text is kept
// in the description, where tellDisk looks for the no-room words.
OpError failure(const QString& what, const QSqlError& error) {
    return OpError{ErrNo::FileAccess, what + u": "_s + error.text(), kLabel};
}

QString timeText(const QDateTime& time) {
    return time.toString(kTimeFormat);
}

// Only the exact millisecond format timeText writes parses; any other text, including an empty
// column, gives an invalid QDateTime.
QDateTime timeOf(const QString& text) {
    return QDateTime::fromString(text, kTimeFormat);
}

// 128 random bits: a new file never takes the id of an old one.
QString newJournalId() {
    QRandomGenerator* random = QRandomGenerator::system();
    QString id;
    // Four 32-bit values, each padded to 8 hex digits, make a 32-character id.
    for (int i = 0; i < 4; ++i)
        id += u"%1"_s.arg(random->generate(), 8, 16, QLatin1Char('0'));
    return id;
}

// Journal id J and seq 17 give "J-17". find and writeMarks split such an id back after the length
// of "J-".
QString intakeId(const QString& journalId, qint64 seq) {
    return journalId + QLatin1Char('-') + QString::number(seq);
}

} // namespace

IntakeJournal::IntakeJournal(QString path)
    : path_(std::move(path)), connectionName_(connectionNameFor(path_)) {}

IntakeJournal::~IntakeJournal() {
    if (!QSqlDatabase::contains(connectionName_)) return;
    // The handle is a temporary that ends with its statement, so no copy of the connection is held
    // here when it is removed.
    QSqlDatabase::database(connectionName_, false).close();
    QSqlDatabase::removeDatabase(connectionName_);
}

bool IntakeJournal::isOpen() const {
    return QSqlDatabase::contains(connectionName_) && QSqlDatabase::database(connectionName_, false).isOpen();
}

Expected<void> IntakeJournal::open(bool readOnly) {
    // A read-only open never creates the file: a missing file is reported before SQLite is
    // touched.
    if (readOnly && !QFileInfo::exists(path_))
        return OpError{ErrNo::FileNotFound, u"no intake journal at "_s + path_, kLabel};
    // Opening again reuses the connection already registered under this object's name.
    QSqlDatabase db = QSqlDatabase::contains(connectionName_)
                          ? QSqlDatabase::database(connectionName_, false)
                          : QSqlDatabase::addDatabase(u"QSQLITE"_s, connectionName_);
    configureSqliteLibrary(); // the journal may be the first SQLite file the process opens
    db.setDatabaseName(path_);
    // A lock held by another connection is waited on for up to 5000 ms before a statement fails.
    db.setConnectOptions(readOnly ? u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"_s
                                  : u"QSQLITE_BUSY_TIMEOUT=5000"_s);
    if (!db.open()) return failure(u"cannot open "_s + path_, db.lastError());
    if (readOnly) {
        QSqlQuery id(db);
        // A read-only journal must already hold its id row; without it no id of its rows could be
        // formed.
        if (!id.exec(u"SELECT id FROM journal"_s) || !id.next())
            return failure(u"cannot read "_s + path_, id.lastError());
        journalId_ = id.value(0).toString();
        return {};
    }
    return prepare();
}

// WAL with a flush at every commit: a commit that came back is on disk.
// The journal's id is made with the file; the write at the end proves the
// folder and the disk take writes before any client is told its request
// is kept.
Expected<void> IntakeJournal::prepare() {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    QSqlQuery q(db);
    const QStringList setup{
        u"PRAGMA journal_mode=WAL"_s,
        u"PRAGMA synchronous=FULL"_s,
        u"CREATE TABLE IF NOT EXISTS journal (id TEXT NOT NULL)"_s,
        u"CREATE TABLE IF NOT EXISTS intake ("
        "  seq INTEGER PRIMARY KEY AUTOINCREMENT,"
        "  received TEXT NOT NULL,"
        "  address TEXT,"
        "  slot INTEGER,"
        "  command TEXT NOT NULL,"
        "  data TEXT,"
        "  state TEXT NOT NULL,"
        "  error TEXT,"
        "  updated TEXT)"_s,
        u"CREATE INDEX IF NOT EXISTS intake_state ON intake (state)"_s,
        u"CREATE INDEX IF NOT EXISTS intake_received ON intake (received)"_s,
    };
    for (const QString& statement : setup)
        if (!q.exec(statement)) return failure(u"cannot prepare "_s + path_, q.lastError());
    if (!q.exec(u"SELECT id FROM journal"_s)) return failure(u"cannot read "_s + path_, q.lastError());
    if (q.next()) {
        journalId_ = q.value(0).toString();
        q.finish();
        // This update rewrites the id with itself. An existing file is then proved writable just
        // as a new one is by the insert below.
        if (!q.exec(u"UPDATE journal SET id = id"_s))
            return failure(u"cannot write "_s + path_, q.lastError());
        return {};
    }
    q.finish();
    // The id is written only when the table has no row yet, so a file keeps the id it was made
    // with for good.
    const QString id = newJournalId();
    q.prepare(u"INSERT INTO journal (id) VALUES (?)"_s);
    q.addBindValue(id);
    if (!q.exec()) return failure(u"cannot write "_s + path_, q.lastError());
    journalId_ = id;
    return {};
}

// The home's disk hears of every write: one it had no room for, and one
// that went through.
void IntakeJournal::tellDisk(const OpError* failure) const {
    // Only failures whose text carries SQLite's full-disk words mark the disk full. Any other
    // failure tells the disk nothing.
    if (!failure)
        HomeDisk::written(HomeDisk::Writer::Journal);
    else if (failure->description.contains(kNoRoom))
        HomeDisk::noRoom(HomeDisk::Writer::Journal, kLabel, path_ + u": "_s + kNoRoom);
}

Expected<QStringList> IntakeJournal::append(const QList<IntakeRequest>& requests,
                                            const QList<IntakeMark>& marks) {
    Expected<QStringList> ids = appendNow(requests, marks);
    tellDisk(ids ? nullptr : &ids.error());
    return ids;
}

Expected<QStringList> IntakeJournal::appendNow(const QList<IntakeRequest>& requests,
                                               const QList<IntakeMark>& marks) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (!db.isOpen()) return OpError{ErrNo::FileAccess, u"intake journal not open"_s, kLabel};
    // The marks and the inserts share one transaction: on any failure the rollback leaves the file
    // as it was before the call.
    if (!db.transaction()) return failure(u"cannot write "_s + path_, db.lastError());
    if (const Expected<void> marked = writeMarks(db, marks); !marked) {
        db.rollback();
        return marked.error();
    }
    QSqlQuery q(db);
    q.prepare(
        u"INSERT INTO intake (received, address, slot, command, data, state) VALUES (?, ?, ?, ?, ?, ?)"_s);
    QStringList ids;
    for (const IntakeRequest& r : requests) {
        q.addBindValue(timeText(r.received));
        q.addBindValue(r.address);
        q.addBindValue(r.slot);
        q.addBindValue(r.command);
        q.addBindValue(r.data);
        // Every new row starts in the received state; marks move it on later.
        q.addBindValue(IntakeState::Received);
        if (!q.exec()) {
            const OpError error = failure(u"cannot write "_s + path_, q.lastError());
            db.rollback();
            return error;
        }
        // Ids come back one per request, in the order of the requests.
        ids.append(intakeId(journalId_, q.lastInsertId().toLongLong()));
    }
    // A commit that fails is followed by a rollback, so the connection is not left inside an open
    // transaction.
    if (!db.commit()) {
        const OpError error = failure(u"cannot write "_s + path_, db.lastError());
        db.rollback();
        return error;
    }
    return ids;
}

bool IntakeJournal::flushesEveryCommit() const {
    QSqlQuery q(QSqlDatabase::database(connectionName_, false));
    // In SQLite's numbering 2 is FULL and 3 is EXTRA; NORMAL (1) or OFF (0) gives false.
    return q.exec(u"PRAGMA synchronous"_s) && q.next() && q.value(0).toInt() >= 2;
}

Expected<void> IntakeJournal::mark(const QList<IntakeMark>& marks) {
    Expected<void> marked = markNow(marks);
    tellDisk(marked ? nullptr : &marked.error());
    return marked;
}

Expected<void> IntakeJournal::markNow(const QList<IntakeMark>& marks) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (!db.isOpen()) return OpError{ErrNo::FileAccess, u"intake journal not open"_s, kLabel};
    // A failed mark is on disk before anything else happens: its client
    // heard of the failure, and the start of service must never store the
    // request. Marks of stored requests alone are written without a flush of
    // their own: the shop database's intake record already says they are
    // stored, and the start of service looks there before it stores
    // anything; the next request's flush takes them along. The requests'
    // flushes no longer wait behind the marks'.
    const bool flush = std::any_of(marks.begin(), marks.end(),
                                   [](const IntakeMark& m) { return m.state != IntakeState::Stored; });
    // If every mark is Stored the connection drops to NORMAL for this commit. One Failed or Held
    // mark among them keeps FULL. The scope guard below restores FULL on every return path,
    // failures included.
    QSqlQuery sync(db);
    if (!flush) sync.exec(u"PRAGMA synchronous=NORMAL"_s);
    const auto restore = qScopeGuard([&] {
        if (!flush) sync.exec(u"PRAGMA synchronous=FULL"_s);
    });
    if (!db.transaction()) return failure(u"cannot write "_s + path_, db.lastError());
    if (const Expected<void> marked = writeMarks(db, marks); !marked) {
        db.rollback();
        return marked.error();
    }
    if (!db.commit()) {
        const OpError error = failure(u"cannot write "_s + path_, db.lastError());
        db.rollback();
        return error;
    }
    return {};
}

// The outcomes' updates inside the caller's transaction.
Expected<void> IntakeJournal::writeMarks(const QSqlDatabase& db, const QList<IntakeMark>& marks) {
    // An empty list writes nothing and succeeds.
    if (marks.isEmpty()) return {};
    QSqlQuery q(db);
    q.prepare(u"UPDATE intake SET state = ?, error = ?, updated = ? WHERE seq = ?"_s);
    // Every mark of one call gets the same update time.
    const QString now = timeText(QDateTime::currentDateTime());
    const QString own = journalId_ + QLatin1Char('-');
    for (const IntakeMark& m : marks) {
        // Ids of another journal file are not this file's rows.
        if (!m.id.startsWith(own)) continue;
        q.addBindValue(m.state);
        q.addBindValue(m.error.isEmpty() ? QVariant() : QVariant(m.error));
        q.addBindValue(now);
        // The seq is the part after "J-", so "J-17" updates row 17. A seq with no row updates
        // nothing and is no error.
        q.addBindValue(m.id.mid(own.size()).toLongLong());
        // No rollback here: each caller rolls back its own transaction on this error.
        if (!q.exec()) return failure(u"cannot write "_s + path_, q.lastError());
    }
    return {};
}

Expected<QList<IntakeRow>> IntakeJournal::select(const QString& where, const QVariantList& values) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (!db.isOpen()) return OpError{ErrNo::FileAccess, u"intake journal not open"_s, kLabel};
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The where clause is joined into the statement text and its values are bound in order. Rows
    // always come back ordered by seq.
    q.prepare(u"SELECT seq, received, address, slot, command, data, state, error, updated FROM intake "_s +
              where + u" ORDER BY seq"_s);
    for (const QVariant& value : values)
        q.addBindValue(value);
    if (!q.exec()) return failure(u"cannot read "_s + path_, q.lastError());
    QList<IntakeRow> rows;
    while (q.next()) {
        IntakeRow row;
        row.seq = q.value(0).toLongLong();
        row.id = intakeId(journalId_, row.seq);
        row.request.received = timeOf(q.value(1).toString());
        row.request.address = q.value(2).toString();
        row.request.slot = q.value(3).toInt();
        row.request.command = q.value(4).toString();
        row.request.data = q.value(5).toString();
        row.state = q.value(6).toString();
        row.error = q.value(7).toString();
        row.updated = timeOf(q.value(8).toString());
        rows.append(row);
    }
    // An error while stepping through the rows shows in lastError after the loop, so a list cut
    // short is never returned as complete.
    if (q.lastError().isValid()) return failure(u"cannot read "_s + path_, q.lastError());
    return rows;
}

Expected<QList<IntakeRow>> IntakeJournal::unstored() {
    // Every state other than stored is included, held and received rows among them.
    return select(u"WHERE state <> ?"_s, {IntakeState::Stored});
}

Expected<QList<IntakeRow>> IntakeJournal::received() {
    return select(u"WHERE state = ?"_s, {IntakeState::Received});
}

Expected<QList<IntakeRow>> IntakeJournal::held() {
    return select(u"WHERE state = ?"_s, {IntakeState::Held});
}

Expected<int> IntakeJournal::heldCount() {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (!db.isOpen()) return OpError{ErrNo::FileAccess, u"intake journal not open"_s, kLabel};
    QSqlQuery q(db);
    q.prepare(u"SELECT COUNT(*) FROM intake WHERE state = ?"_s);
    q.addBindValue(IntakeState::Held);
    if (!q.exec() || !q.next()) return failure(u"cannot read "_s + path_, q.lastError());
    return q.value(0).toInt();
}

Expected<std::optional<IntakeRow>> IntakeJournal::find(const QString& id) {
    const QString own = journalId_ + QLatin1Char('-');
    bool ok = false;
    // An id from another journal, or one whose tail is not a number, is simply not found. "K-5" in
    // journal J runs no query and returns an empty result.
    const qint64 seq = id.startsWith(own) ? id.mid(own.size()).toLongLong(&ok) : 0;
    if (!ok) return std::optional<IntakeRow>();
    const Expected<QList<IntakeRow>> rows = select(u"WHERE seq = ?"_s, {seq});
    if (!rows) return rows.error();
    if (rows->isEmpty()) return std::optional<IntakeRow>();
    return std::optional<IntakeRow>(rows->first());
}

Expected<QList<IntakeRow>> IntakeJournal::since(const QDateTime& from) {
    // Comparing the text works as comparing the times, because the format is fixed-width from the
    // year down to the milliseconds.
    return select(u"WHERE received >= ?"_s, {timeText(from)});
}

Expected<int> IntakeJournal::purgeBefore(const QDateTime& before) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (!db.isOpen()) return OpError{ErrNo::FileAccess, u"intake journal not open"_s, kLabel};
    QSqlQuery q(db);
    // A row still received is a request whose fate is not known yet: it
    // stays until the start of service has dealt with it; a held one waits
    // for the operator, however long.
    q.prepare(u"DELETE FROM intake WHERE received < ? AND state <> ? AND state <> ?"_s);
    q.addBindValue(timeText(before));
    q.addBindValue(IntakeState::Received);
    q.addBindValue(IntakeState::Held);
    if (!q.exec()) return failure(u"cannot write "_s + path_, q.lastError());
    // The count of rows deleted, for the caller to report.
    return q.numRowsAffected();
}

} // namespace tcpsrv
