#pragma once

#include "base/Expected.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class QSqlDatabase;

namespace tcpsrv {

// One order request as it arrived, before anything of it reached the shop
// database.
struct IntakeRequest {
    QDateTime received;
    QString address; // the client's address
    int slot = 0;    // its connection slot
    QString command; // "ORDERB", "RTNODR"
    QString data;
};

namespace IntakeState {
inline const QString Received = QStringLiteral("received");
inline const QString Stored = QStringLiteral("stored");
inline const QString Failed = QStringLiteral("failed");
// Too old to be stored by itself at start of service: the operator stores
// or drops it.
inline const QString Held = QStringLiteral("held");
inline const QString Dropped = QStringLiteral("dropped");
} // namespace IntakeState

// A request as the journal keeps it.
struct IntakeRow {
    QString id; // the intake id: the journal's id and the row's number
    qint64 seq = 0;
    IntakeRequest request;
    QString state;
    QString error;
    QDateTime updated;
};

// The outcome of one request, for the journal.
struct IntakeMark {
    QString id;
    QString state; // Stored, Failed, Held or Dropped
    QString error;
};

// The intake journal: a SQLite file in the home ("intake.db", WAL,
// synchronous FULL) where every order request is kept on disk before the
// client hears that it arrived, and marked once the shop database holds it
// (or refused it). Rows still "received" at start are requests whose fate
// nobody knows: the start of service stores them, unless they are too old,
// and then holds them for the operator.
//
// An intake id is the journal's own id, made when the file is created, and
// the row's AUTOINCREMENT number: it never repeats, also across a new file.
//
// Used on the thread that opened it; one object, one connection.
class IntakeJournal {
public:
    static constexpr const char* kFileName = "intake.db";

    explicit IntakeJournal(QString path);
    ~IntakeJournal();
    IntakeJournal(const IntakeJournal&) = delete;
    IntakeJournal& operator=(const IntakeJournal&) = delete;

    // Opens (making the file when there is none) and proves it can be
    // written: a journal on a read-only folder or a full disk fails here.
    // readOnly opens an existing file for looking only.
    Expected<void> open(bool readOnly = false);
    bool isOpen() const;
    const QString& path() const { return path_; }
    const QString& journalId() const { return journalId_; }

    // The requests in one transaction, one disk flush; their intake ids in
    // the same order. Outcomes handed along are written in the same
    // transaction, before the requests.
    Expected<QStringList> append(const QList<IntakeRequest>& requests, const QList<IntakeMark>& marks = {});
    // Outcomes in one transaction; on disk before it returns when one of
    // them failed.
    Expected<void> mark(const QList<IntakeMark>& marks);
    // A request appended now is on disk before append() returns.
    bool flushesEveryCommit() const;

    // Rows not stored (received or failed), oldest first.
    Expected<QList<IntakeRow>> unstored();
    // Rows still received, oldest first: what the start of service replays.
    Expected<QList<IntakeRow>> received();
    // Rows held for the operator, oldest first.
    Expected<QList<IntakeRow>> held();
    Expected<int> heldCount();
    // The row of an intake id of this journal; none when there is no such row.
    Expected<std::optional<IntakeRow>> find(const QString& id);
    // Every row received since then, oldest first.
    Expected<QList<IntakeRow>> since(const QDateTime& from);
    // Rows received before then (and no longer waiting, nor held) are
    // deleted; how many.
    Expected<int> purgeBefore(const QDateTime& before);

private:
    Expected<QStringList> appendNow(const QList<IntakeRequest>& requests, const QList<IntakeMark>& marks);
    Expected<void> markNow(const QList<IntakeMark>& marks);
    void tellDisk(const OpError* failure) const;
    Expected<QList<IntakeRow>> select(const QString& where, const QVariantList& values);
    Expected<void> prepare();
    Expected<void> writeMarks(const QSqlDatabase& db, const QList<IntakeMark>& marks);

    QString path_;
    QString connectionName_;
    QString journalId_;
};

} // namespace tcpsrv
