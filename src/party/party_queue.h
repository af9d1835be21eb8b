#pragma once

#include "library/song_entry.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

// One song of the queue, as those who choose from afar see it.
struct PartyEntry
{
    // Names the entry for the program's whole life, across runs; never 0.
    quint64 id = 0;
    // The library's title ("Artiste - Chanson"), and its two halves as the
    // side bar shows them.
    QString title;
    QString songName;
    QString artist;
    QString singer;
    // The phone that added it, as given to add(); empty for the laptop.
    QString ownerKey;
    // The host placed it by hand: the rotation leaves it there.
    bool pinned = false;
    // Seconds until it starts (the time left in the song playing and the
    // lengths of the videos before it, each at the tempo it plays at); -1
    // while a length is being read.
    int waitSeconds = -1;

    friend bool operator==(const PartyEntry &, const PartyEntry &) = default;
};

// The song on the player, if any.
struct NowPlaying
{
    // A song is loaded (playing or paused); the rest is empty or zero when not.
    bool loaded = false;
    bool playing = false;
    QString title;
    QString songName;
    QString artist;
    QString singer;
    double position = 0;
    // Zero while the player does not know it yet.
    double duration = 0;
    // At the tempo it plays at.
    int secondsLeft = 0;
    // The player's controls as they stand: the volume from 0 to 1 and the
    // song's key in semitones.
    double volume = 1;
    int keyShift = 0;
};

// What add() did: the new entry's id, or why not, in French, to show as it is.
struct AddResult
{
    quint64 id = 0;
    QString error;

    bool added() const { return id != 0; }
};

// The party's queue and player, for whoever serves the phones: the one way
// in from outside the player screen. The player screen provides it
// (KaraokeScreenState::party(), in QML `karaoke.party`) and it goes with the
// screen: hold it in a QPointer. A test may provide its own.
//
// Everything here is called, and every signal emitted, on the GUI thread;
// no call waits for anything (the song that starts opens in the
// background). Ids, titles and names come as they were given or stored:
// show them as text.
//
// Who may do what is the caller's to check: remove() and move() take any
// entry, whoever added it; ownerKey tells whose it is.
class PartyQueue : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the player screen")

public:
    using QObject::QObject;

    // The library's songs, in its order: what may be added, by title.
    virtual SongList songs() const = 0;
    // The waiting songs in the order they will be sung (the fair rotation's,
    // with the songs the host placed by hand where they were placed).
    virtual QList<PartyEntry> entries() const = 0;
    // Queues a song of the library for singer, added by the phone ownerKey
    // (an opaque text of at most 128 characters; empty for the laptop). The
    // rotation gives it its place. Refused, with the reason: a title not in
    // the library, no singer's name or one longer than 40 characters (the
    // name is cleaned of control characters and extra spaces first), the
    // queue full (500 songs) or the phone's share of it full (20 songs), or
    // the queue remembered from the last run not read yet (a moment after
    // the start).
    virtual AddResult add(const QString &songTitle, const QString &singer, const QString &ownerKey) = 0;
    // Takes the entry out of the queue; false when there is no such entry.
    virtual bool remove(quint64 entryId) = 0;
    // Puts the entry at that place of the play order (0: next; a place past
    // the end: last) and keeps it there, as the laptop's arrows do; false
    // when there is no such entry.
    virtual bool move(quint64 entryId, int toIndex) = 0;
    // "Passer ce chanteur": the singer counts as having just sung, so their
    // next song goes behind the others'. If the song playing (or opening) is
    // theirs, it ends and the next of the queue starts (the player stops
    // when the queue is empty).
    virtual void skipSinger(const QString &singer) = 0;
    virtual NowPlaying nowPlaying() const = 0;

    // The host's controls, as on the laptop.
    virtual void togglePlayPause() = 0;
    // The next song of the queue starts now; nothing when the queue is empty.
    virtual void next() = 0;
    // From 0 to 1.
    virtual void setVolume(double volume) = 0;
    // Raises or lowers the key of the song playing (±1 a step, within −6..+6).
    virtual void changeKey(int semitones) = 0;

signals:
    // Once for each change of entries() or of nowPlaying(), never for the
    // song's position or the waits going down as it plays. The queue's
    // changes are told at once, when the call that made them returns; the
    // song's (another song, play or pause, its duration known, the volume,
    // the key, the tempo: the time left and the waits follow it) on the
    // next turn of the event loop, once the player has
    // settled them, so that a title and its singer come together. A song
    // that starts from the queue is three: the queue giving it (its singer
    // counted as singing from then on, the order that follows with it), the
    // song heard going, the new one (its duration may come on its own). A
    // video's length read is one, for the waits after it.
    void changed();
    void songsChanged();
};

} // namespace vexalo
