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

} // namespace vexalo
