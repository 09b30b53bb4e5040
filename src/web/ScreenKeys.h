#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace tcpsrv {

// The kitchen screens of a home, in HOME/screens.keys (mode 0600): one line
// per screen, its station, its number within the station, the hash of its
// key and when it was added, separated by tabs. A screen's key is the last
// part of its address and its only access: 32 random bytes, kept as a
// BLAKE2b hash (libsodium); a key of that strength needs no slow hash, so
// checking one costs nothing when every screen of a kitchen reconnects.
struct ScreenEntry {
    QString station;
    int number = 0;
    QByteArray keyHash; // hex
    QString added;
};

QString screenKeysFile(const QString& folder);
QList<ScreenEntry> readScreenEntries(const QString& file);
bool writeScreenEntries(const QString& file, const QList<ScreenEntry>& entries);
QByteArray screenKeyHash(const QString& key);
// Whether the key opens a screen of the station; compared in constant time.
bool screenKeyOpens(const QList<ScreenEntry>& entries, const QString& station, const QString& key);

// "tcpsrv --home DIR screens add STATION | list | remove STATION [NUMBER]".
int runScreensCommand(const QString& folder, const QString& iniFile, const QStringList& arguments,
                      QTextStream& out, QTextStream& err);

} // namespace tcpsrv
