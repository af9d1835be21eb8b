#pragma once

#include "library/song_entry.h"

#include <QObject>
#include <QString>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <variant>

namespace vexalo {

// One song waiting in the queue, as the phones see it.
struct RemoteEntry
{
    quint64 id = 0;
    QString title;
    QString artist;
    QString singer;
    // The phone that queued it; empty for the laptop.
    QString ownerKey;
    bool pinned = false;
    // Estimated seconds before it starts; negative when unknown.
    int waitSeconds = -1;
};

// The song heard now, if any.
struct RemoteNowPlaying
{
    bool present = false;
    QString title;
    QString artist;
    QString singer;
    int secondsLeft = 0;
    bool playing = false;
};

// What the phones' server needs of the player, on the GUI thread. The server
// never names a file: songs are named by their title, which the backend looks
// up in its own library.
class RemoteBackend : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    using QObject::QObject;

    // The library the phones search.
    virtual SongList songs() const = 0;
    // The queue in play order.
    virtual QList<RemoteEntry> entries() const = 0;
    virtual RemoteNowPlaying nowPlaying() const = 0;

    // The new entry's id, or why the song could not be queued (French).
    virtual std::variant<quint64, QString> add(const QString &title, const QString &singer,
                                               const QString &ownerKey) = 0;
    virtual bool remove(quint64 entryId) = 0;
    virtual bool move(quint64 entryId, int toIndex) = 0;
    virtual void skipSinger(const QString &singer) = 0;

    // The host phone's player controls.
    virtual void playPause() = 0;
    virtual void next() = 0;
    // Steps of 10 %, up or down.
    virtual void changeVolume(int steps) = 0;
    virtual void changeKey(int semitones) = 0;

signals:
    // The queue or the song playing changed (not the clock ticking).
    void changed();
    void songsChanged();
};

} // namespace vexalo
