#include "screens/screen_party_turns.h"

#include "party/singer_name.h"
#include "party/video_durations.h"
#include "screens/karaoke_screen_state.h"
#include "screens/song_tuning.h"
#include "utils/settings_store.h"
#include "widgets/song_queue_model.h"

#include <QPointer>
#include <QSet>

namespace vexalo {

ScreenPartyTurns::ScreenPartyTurns(KaraokeScreenState *screen, SettingsStore *store)
    : QObject(screen),
      m_screen(screen),
      m_store(store),
      m_queue(new SongQueueModel(store, this)),
      m_durations(new VideoDurations(this))
{
    // The queue's waits: the lengths of its videos at the tempo each will
    // play at (the one remembered for it), and the time left in the song heard.
    m_queue->setDurations(m_durations);
    m_queue->setTempos([store = QPointer<SettingsStore>(store)](const QString &title) {
        return store ? SongTuning::recall(*store, title).speed() : 1.0;
    });
    connect(screen, &KaraokeScreenState::durationChanged, this, &ScreenPartyTurns::tellQueueTimeLeft);
    connect(screen, &KaraokeScreenState::positionChanged, this, &ScreenPartyTurns::tellQueueTimeLeft);
    connect(screen, &KaraokeScreenState::tuningChanged, this, [this] {
        tellQueueTimeLeft();
        m_queue->temposChanged();
    });
    // The queue panel shows who sings, and skips them.
    auto tellQueueWhoSings = [this] {
        m_queue->setNowSinging(m_screen->player() ? m_screen->currentSinger() : QString());
    };
    connect(screen, &KaraokeScreenState::playerChanged, this, tellQueueWhoSings);
    connect(screen, &KaraokeScreenState::currentSingerChanged, this, tellQueueWhoSings);
    connect(m_queue, &SongQueueModel::skipSingerRequested, this, &ScreenPartyTurns::skipSinger);
    // After the queue has read what it remembers.
    connect(store, &SettingsStore::loaded, this, &ScreenPartyTurns::dropQueuedTitlesNotInLibrary);
}

void ScreenPartyTurns::songsGiven()
{
    m_songsGiven = true;
    dropQueuedTitlesNotInLibrary();
}

void ScreenPartyTurns::dropQueuedTitlesNotInLibrary()
{
    // Only the queue remembered from the last run: later, a song that has
    // gone is passed over when its turn comes.
    if (m_queueChecked || !m_songsGiven || !m_store->isLoaded())
        return;
    m_queueChecked = true;
    const SongList songs = m_screen->songs();
    QSet<QString> held;
    held.reserve(songs.count());
    for (const SongEntry &entry : songs.entries())
        held.insert(entry.title);
    const QStringList dropped = m_queue->keepOnly(held);
    if (dropped.size() == 1)
        emit snackBarRequested(QStringLiteral("« %1 » n'est plus dans la bibliothèque : retirée de « À suivre ».")
                                   .arg(dropped.first()));
    else if (dropped.size() > 1)
        emit snackBarRequested(
            QStringLiteral("%1 chansons qui ne sont plus dans la bibliothèque ont été retirées de « À suivre ».")
                .arg(dropped.size()));
}

QString ScreenPartyTurns::chosenOnLaptop()
{
    m_passOver.reset();
    const QString host = m_queue->hostName();
    m_opening = m_queue->markSung(host);
    return host;
}

void ScreenPartyTurns::enqueue(const QString &title)
{
    // The host's songs: refused only when the queue is full.
    const SongQueueModel::Added added = m_queue->add(title, m_queue->hostName(), {});
    if (!added.error.isEmpty())
        emit snackBarRequested(added.error);
}

void ScreenPartyTurns::playNext()
{
    SongQueueModel::Turn turn;
    const QueueEntry next = m_queue->takeFirst(&turn);
    if (next.id == 0)
        return;
    m_opening = turn;
    m_screen->playQueued(next.title, next.singer);
}

void ScreenPartyTurns::skipSinger(const QString &singer)
{
    const QString key = singerKey(singer);
    if (key.isEmpty())
        return;
    // The song that counts is the last one chosen: the one opening, if any.
    const bool theirs = singerKey(m_screen->singerChosen()) == key;
    m_queue->markSung(singer);
    if (!theirs)
        return;
    if (m_queue->count() > 0) {
        playNext();
        return;
    }
    m_opening = {};
    m_screen->stop();
}

void ScreenPartyTurns::opened()
{
    m_passOver.reset();
    m_opening = {};
}

void ScreenPartyTurns::notOpened()
{
    m_queue->giveTurnBack(std::exchange(m_opening, {}));
}

void ScreenPartyTurns::passOver(const QString &title, const QString &reason)
{
    // The party goes on.
    const bool next = m_queue->count() > 0;
    emit snackBarRequested(m_passOver.passOver(title, reason, next));
    if (next)
        playNext();
}

void ScreenPartyTurns::songEnded()
{
    if (m_queue->count() > 0)
        playNext();
}

void ScreenPartyTurns::tellQueueTimeLeft()
{
    m_queue->setTimeLeftInSong(m_screen->secondsLeft());
}

} // namespace vexalo
