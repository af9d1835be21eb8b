#pragma once

#include "favourites/sung_song.h"

#include <QString>

class QSqlDatabase;
class QSqlQuery;

namespace vexalo {

// The favourites, the history of songs sung and the evening, in one SQLite
// file read and written through Qt SQL (driver QSQLITE, WAL journal, every
// change committed and flushed on its own).
//
// One object is one connection, used on one thread only: the thread that
// calls open(). Failures come back as a French text (empty on success).
// Nothing here ever deletes, empties or replaces the file: a file that cannot
// be read is left as it is, for the user to keep or remove. A file of an
// earlier version is brought to this one in one transaction, keeping what it
// holds; one from a later version is refused before anything is written.
class SongMemoryDatabase
{
public:
    explicit SongMemoryDatabase(QString connectionName);
    ~SongMemoryDatabase();
    SongMemoryDatabase(const SongMemoryDatabase &) = delete;
    SongMemoryDatabase &operator=(const SongMemoryDatabase &) = delete;

    static QString fileName() { return QStringLiteral("favoris.sqlite"); }

    // Creates the folder when missing, opens or creates the file in it, and
    // reads what it holds.
    QString open(const QString &folder, SongMemoryContents *contents);
    bool isOpen() const { return m_open; }

    QString setFavourite(const QString &title, bool on, qint64 whenMs);
    // The song's last time sung becomes whenMs, and its singer singer
    // (empty: not known), unless it holds a later time; and the evening
    // gets one more song, whatever its time.
    QString recordSung(const QString &title, const QString &singer, qint64 whenMs);
    // The evening starts again, empty; the history keeps its songs.
    QString clearEvening();

private:
    // Commits what the transaction did when done, else rolls it back; the failure, if any.
    QString finish(QSqlDatabase &db, const QSqlQuery &query, bool done);
    QString prepareSchema();
    QString read(SongMemoryContents *contents);
    void close();

    QString m_connection;
    QString m_path;
    bool m_open = false;
};

} // namespace vexalo
