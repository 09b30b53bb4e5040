#pragma once

#include "base/ErrorRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace tcpsrv {

class DbConnection;

// The cards of the kitchen screens: a kitchen ticket composed for a port
// that leads to a screen is a print job like any other (PRINTJOB, with the
// raw ticket as its document, so a backup printer can still print it); its
// card, what the screen shows, is kept beside it in SCREENCARD, written in
// the same transaction. The job's state says where the card is: queued
// until a screen has shown it, shown until bumped, done once bumped (its
// DeliveredTime is then when).
struct ScreenCardRow {
    qint64 jobId = 0;
    QDateTime created;
    QString printer;
    QString orderPID;
    QString state;
    QDateTime bumped;
    QString card;   // the card as JSON (see the forms' screen card)
    QString struck; // the item lines struck through by a return, as "0,3"
};

// Creates SCREENCARD when the shop database has none yet.
bool ensureScreenCardTable(DbConnection& db, OpError* error);

bool insertScreenCard(DbConnection& db, qint64 jobId, const QString& station, const QString& card,
                      OpError* error);

// The server's screen jobs of these printers (upper-cased port names) in
// these states, oldest first, with their cards.
bool listScreenCards(DbConnection& db, const QString& serverId, const QStringList& printers,
                     const QStringList& states, QList<ScreenCardRow>* cards, OpError* error);

// The oldest open cards (queued or shown) of these printers, at most limit
// of them, oldest first; *waiting tells how many more are open behind them.
// What it reads does not grow with the cards left behind.
bool oldestOpenScreenCards(DbConnection& db, const QString& serverId, const QStringList& printers, int limit,
                           QList<ScreenCardRow>* cards, int* waiting, OpError* error);

// The open cards (queued or shown) of one order on one printer, oldest first.
bool openCardsOfOrder(DbConnection& db, const QString& serverId, const QString& printer,
                      const QString& orderPID, QList<ScreenCardRow>* cards, OpError* error);

bool setStruckLines(DbConnection& db, qint64 jobId, const QString& struck, OpError* error);

// Moves a screen job from one state to another (bumped: with the time it
// was). *changed tells whether the job was still in the state expected.
bool setScreenJobState(DbConnection& db, qint64 jobId, const QString& from, const QString& to,
                       const QDateTime& bumped, bool* changed, OpError* error);

// Bumps one shown card of these printers, in one statement: its job done,
// bumped at that time. *bumped tells whether it was; another server's job,
// another printer's or one not shown stays as it is.
bool bumpShownScreenJob(DbConnection& db, const QString& serverId, const QStringList& printers, qint64 jobId,
                        const QDateTime& when, bool* bumped, OpError* error);

// Marks the queued jobs among these shown, in one statement; *marked tells how many were.
bool markScreenJobsShown(DbConnection& db, const QList<qint64>& jobIds, int* marked, OpError* error);

// The card bumped last of these printers; 0 when none.
bool lastBumpedScreenJob(DbConnection& db, const QString& serverId, const QStringList& printers,
                         qint64* jobId, OpError* error);

} // namespace tcpsrv
