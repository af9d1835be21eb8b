#include "screens/screen_party_queue.h"

#include "screens/karaoke_screen_state.h"
#include "widgets/song_list_model.h"

#include <cmath>

namespace vexalo {

ScreenPartyQueue::ScreenPartyQueue(KaraokeScreenState *screen) : PartyQueue(screen), m_screen(screen)
{
    connect(screen->queue(), &SongQueueModel::changed, this, &PartyQueue::changed);
    connect(screen, &KaraokeScreenState::songsChanged, this, &ScreenPartyQueue::libraryChanged);
    for (auto signal : {&KaraokeScreenState::playerChanged, &KaraokeScreenState::playingChanged,
                        &KaraokeScreenState::durationChanged, &KaraokeScreenState::currentTitleChanged,
                        &KaraokeScreenState::currentSingerChanged, &KaraokeScreenState::volumeChanged,
                        &KaraokeScreenState::tuningChanged})
        connect(screen, signal, this, &ScreenPartyQueue::songMayHaveChanged);
    m_shown = shown();
    libraryChanged();
}

void ScreenPartyQueue::libraryChanged()
{
    m_titles.clear();
    const SongList songs = m_screen->songs();
    m_titles.reserve(songs.count());
    for (const SongEntry &entry : songs.entries())
        m_titles.insert(entry.title);
    emit songsChanged();
}

SongList ScreenPartyQueue::songs() const
{
    return m_screen->songs();
}

QList<PartyEntry> ScreenPartyQueue::entries() const
{
    const SongQueueModel *queue = m_screen->queue();
    const QList<double> waits = queue->waits();
    QList<PartyEntry> entries;
    entries.reserve(queue->count());
    for (int row = 0; row < queue->count(); ++row) {
        const QueueEntry &entry = queue->entries().at(row);
        const SongDisplay display = songDisplay(entry.title);
        const double wait = waits.value(row, -1);
        entries.append({entry.id, entry.title, display.songName, display.artist, entry.singer, entry.ownerKey,
                        entry.pinned, wait < 0 ? -1 : int(std::lround(wait))});
    }
    return entries;
}

AddResult ScreenPartyQueue::add(const QString &songTitle, const QString &singer, const QString &ownerKey)
{
    SongQueueModel *queue = m_screen->queue();
    // Until then the ids of the remembered queue are not known.
    if (!queue->ready())
        return {0, QStringLiteral("La file d'attente se prépare : réessayez dans un instant.")};
    if (!m_titles.contains(songTitle))
        return {0, QStringLiteral("Cette chanson n'est pas dans la bibliothèque.")};
    const SongQueueModel::Added added = queue->add(songTitle, singer, ownerKey);
    return {added.id, added.error};
}

bool ScreenPartyQueue::remove(quint64 entryId)
{
    return m_screen->queue()->removeEntry(entryId);
}

bool ScreenPartyQueue::move(quint64 entryId, int toIndex)
{
    return m_screen->queue()->moveEntry(entryId, toIndex);
}

void ScreenPartyQueue::skipSinger(const QString &singer)
{
    m_screen->skipSinger(singer);
}

NowPlaying ScreenPartyQueue::nowPlaying() const
{
    NowPlaying now;
    now.volume = m_screen->volume();
    now.keyShift = m_screen->keyShift();
    MpvPlayer *player = m_screen->player();
    if (!player)
        return now;
    const SongDisplay display = songDisplay(m_screen->currentTitle());
    now.loaded = true;
    now.playing = m_screen->playing();
    now.title = m_screen->currentTitle();
    now.songName = display.songName;
    now.artist = display.artist;
    now.singer = m_screen->currentSinger();
    now.position = player->position();
    now.duration = player->duration();
    now.secondsLeft = int(std::ceil(m_screen->secondsLeft()));
    return now;
}

ScreenPartyQueue::Shown ScreenPartyQueue::shown() const
{
    const NowPlaying now = nowPlaying();
    return {now.loaded, now.playing, now.title, now.singer, int(std::lround(now.duration)), now.volume,
            now.keyShift, m_screen->tempo()};
}

void ScreenPartyQueue::songMayHaveChanged()
{
    // A song that starts changes its player, title, singer, duration... one
    // after the other: they are looked at once they all have.
    if (std::exchange(m_comparing, true))
        return;
    QMetaObject::invokeMethod(this, &ScreenPartyQueue::compareSong, Qt::QueuedConnection);
}

void ScreenPartyQueue::compareSong()
{
    m_comparing = false;
    Shown now = shown();
    if (now == m_shown)
        return;
    m_shown = std::move(now);
    emit changed();
}

void ScreenPartyQueue::togglePlayPause()
{
    m_screen->togglePlayPause();
}

void ScreenPartyQueue::next()
{
    m_screen->playNext();
}

void ScreenPartyQueue::setVolume(double volume)
{
    m_screen->setVolumeFromSlider(volume);
}

void ScreenPartyQueue::changeKey(int semitones)
{
    m_screen->changeKey(semitones);
}

} // namespace vexalo
