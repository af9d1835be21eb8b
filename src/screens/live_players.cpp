#include "screens/live_players.h"

namespace vexalo {

QList<MpvPlayer *> LivePlayers::all() const
{
    QList<MpvPlayer *> players;
    for (MpvPlayer *player : {m_heard.data(), m_opening.data()}) {
        if (player)
            players.append(player);
    }
    return players;
}

void LivePlayers::setVolume(double volume) const
{
    for (MpvPlayer *player : all())
        player->setVolume(volume);
}

void LivePlayers::setAudioDelay(double seconds) const
{
    for (MpvPlayer *player : all())
        player->setAudioDelay(seconds);
}

void LivePlayers::setEvenLoudness(bool on) const
{
    for (MpvPlayer *player : all())
        player->setEvenLoudness(on);
}

void LivePlayers::pause() const
{
    for (MpvPlayer *player : all())
        player->pause();
}

void LivePlayers::togglePlayPause() const
{
    bool playing;
    if (m_heard)
        playing = m_heard->playing();
    else if (m_opening)
        playing = !m_opening->pauseWanted();
    else
        return;
    for (MpvPlayer *player : all()) {
        if (playing)
            player->pause();
        else
            player->play();
    }
}

} // namespace vexalo
