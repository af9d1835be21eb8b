#pragma once

#include "screens/queue_pass_over.h"
#include "widgets/song_queue_model.h"

#include <QObject>
#include <QString>

namespace vexalo {

class KaraokeScreenState;
class SettingsStore;
class VideoDurations;

// The party's turns as the player screen plays them: the songs to come ("À
// suivre") with their waits, the next of the queue when a song ends or is
// asked for, a song of the queue that cannot be opened passed over, "Passer
// ce chanteur", and whose turn each song that starts is. The order itself is
// the queue's (widgets/song_queue_model.h, party/fair_rotation.h).
//
// A song's singer counts as singing from the moment it is chosen or taken
// from the queue, not once it has opened: those who wait see at once the
// order that follows, in one change. The turn is given back if the song
// cannot be opened; a song replaced while it opens keeps its singer's turn,
// as one skipped once it plays does.
//
// Made by the screen, which it lives within: the screen opens the songs and
// tells it how each opening ended.
class ScreenPartyTurns : public QObject
{
    Q_OBJECT

public:
    ScreenPartyTurns(KaraokeScreenState *screen, SettingsStore *store);

    SongQueueModel *queue() const { return m_queue; }

    // A song is chosen on the laptop: the host's, and their turn. Returns
    // the name it is sung under; the queue's songs passed over start a new
    // run.
    QString chosenOnLaptop();
    // Adds a song to the queue, sung by the host's name; the rotation gives
    // it its place. A full queue says so.
    void enqueue(const QString &title);
    // Plays the first song of the queue now, taking it out. Nothing when the queue is empty.
    void playNext();
    // "Passer ce chanteur": the singer counts as having just sung; if the
    // song loaded (or being opened) is theirs, the next of the queue starts
    // instead, or the player stops when none waits.
    void skipSinger(const QString &singer);

    // The screen's news. The song last chosen has opened: it is heard now.
    void opened();
    // The song last chosen could not be opened: its singer's turn is given back.
    void notOpened();
    // A song of the queue could not be opened: says so, then the next.
    void passOver(const QString &title, const QString &reason);
    // The song heard has ended: the next singer's turn, if someone waits;
    // otherwise the last picture stays.
    void songEnded();
    // The screen has been given its library.
    void songsGiven();

signals:
    // A transient message for the user.
    void snackBarRequested(const QString &text);

private:
    // Once both the library and the remembered queue are known.
    void dropQueuedTitlesNotInLibrary();
    void tellQueueTimeLeft();

    KaraokeScreenState *m_screen;
    SettingsStore *m_store;
    SongQueueModel *m_queue;
    VideoDurations *m_durations;
    // Songs of the queue passed over since the last one that opened.
    QueuePassOver m_passOver;
    // The turn of the song last chosen, until it has opened.
    SongQueueModel::Turn m_opening;
    bool m_songsGiven = false;
    bool m_queueChecked = false;
};

} // namespace vexalo
