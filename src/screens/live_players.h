#pragma once

#include "playback/mpv_player.h"

#include <QList>
#include <QPointer>

namespace vexalo {

// The player screen's players: the one heard, and the one opening the next
// song (a choice, or the next of the queue), those that exist. A setting
// changed while a song plays reaches both.
class LivePlayers
{
public:
    MpvPlayer *heard() const { return m_heard; }
    MpvPlayer *opening() const { return m_opening; }
    void setHeard(MpvPlayer *player) { m_heard = player; }
    void setOpening(MpvPlayer *player) { m_opening = player; }
    // What the video shows: the player being opened, else the one heard.
    MpvPlayer *shown() const { return m_opening ? m_opening.data() : m_heard.data(); }
    QList<MpvPlayer *> all() const;

    void setVolume(double volume) const; // 0 to 100
    void setAudioDelay(double seconds) const;
    void setEvenLoudness(bool on) const;
    void pause() const;
    // Plays when the one heard (else the one opening) would not play, else
    // pauses: every live player follows.
    void togglePlayPause() const;

private:
    QPointer<MpvPlayer> m_heard;
    QPointer<MpvPlayer> m_opening;
};

} // namespace vexalo
