#pragma once

#include "favourites/sung_song.h"

#include <QObject>
#include <QThread>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vexalo {

class SongMemoryDatabase;

// The songs a singer starred, the songs sung and the evening (every song
// sung, with its singer, until the host clears it), remembered across runs
// in "favoris.sqlite" in the application's data folder.
//
// The file is only touched on a worker thread of its own, which owns the
// database connection: opened and read once when the memory is made, then
// each change written there, in order, committed on its own. The interface
// thread changes and reads a copy in memory, and hears from the worker by
// queued calls; it never waits for the file.
//
// A file that cannot be opened or read (a folder that cannot be written, a
// damaged file) leaves the memory unavailable for the run, with a French
// line that says why; the file is left as it is.
class SongMemory : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The file was opened and read: the stars and the history can be used.
    Q_PROPERTY(bool available READ available NOTIFY availabilityChanged)
    // What went wrong with the file, in French; empty while all is well.
    Q_PROPERTY(QString problemText READ problemText NOTIFY problemTextChanged)

public:
    explicit SongMemory(const QString &folder, QObject *parent = nullptr);
    ~SongMemory() override;

    // The one memory of the program, in defaultFolder(); lives until the application object goes.
    static SongMemory *instance();
    static SongMemory *create(QQmlEngine *, QJSEngine *);
    // The application's data folder.
    static QString defaultFolder();

    bool loaded() const { return m_loaded; }
    bool available() const { return m_available; }
    QString problemText() const { return m_problemText; }

    const QSet<QString> &favourites() const { return m_contents.favourites; }
    // The songs sung, the most recent first.
    const QList<SungSong> &history() const { return m_contents.history; }
    // Every song sung since the evening was last cleared, in the order sung.
    const QList<EveningSong> &evening() const { return m_contents.evening; }
    Q_INVOKABLE bool isFavourite(const QString &title) const { return m_contents.favourites.contains(title); }

    Q_INVOKABLE void setFavourite(const QString &title, bool on);
    Q_INVOKABLE void toggleFavourite(const QString &title) { setFavourite(title, !isFavourite(title)); }
    // The song counts as sung now (or at whenMs), by a singer not known.
    Q_INVOKABLE void recordSung(const QString &title, qint64 whenMs = -1) { recordSungBy(title, {}, whenMs); }
    // The song counts as sung by singer now (or at whenMs).
    Q_INVOKABLE void recordSungBy(const QString &title, const QString &singer, qint64 whenMs = -1);
    // A new evening, empty; the history keeps its songs.
    Q_INVOKABLE void clearEvening();

signals:
    // Opened and read, or failed: the copy holds what the file held.
    void availabilityChanged();
    void problemTextChanged();
    void favouriteChanged(const QString &title, bool on);
    void historyChanged();
    void eveningChanged();
    // The file holds the change for good (committed).
    void favouriteStored(const QString &title, bool on);
    void sungStored(const QString &title);
    void eveningClearedStored();

private:
    struct Change
    {
        enum Kind { Favourite, Sung, EveningCleared };
        Kind kind = Favourite;
        QString title;
        bool on = false; // a star set or taken off
        qint64 whenMs = 0;
        QString singer; // of a song sung
    };
    static void apply(SongMemoryContents &contents, const Change &change);
    void opened(SongMemoryContents contents, const QString &failure);
    void send(const Change &change);
    void setProblem(const QString &text);

    QThread m_thread;
    QObject *m_worker; // lives on m_thread
    SongMemoryDatabase *m_database; // used on m_thread only
    SongMemoryContents m_contents;
    // Changes made before the file was read, to lay over what it held.
    QList<Change> m_changesBeforeLoad;
    bool m_loaded = false;
    bool m_available = false;
    QString m_problemText;
};

} // namespace vexalo
