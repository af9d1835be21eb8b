#include "screens/karaoke_screen_state.h"

namespace vexalo {

KaraokeScreenState::KaraokeScreenState(QObject *parent) : QObject(parent) {}

void KaraokeScreenState::setSongs(const SongList &songs)
{
    if (m_songs == songs)
        return;
    m_songs = songs;
    emit songsChanged();
}

} // namespace vexalo
