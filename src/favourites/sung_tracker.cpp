#include "favourites/sung_tracker.h"

#include "favourites/song_memory.h"
#include "playback/mpv_player.h"

#include <algorithm>

namespace vexalo {

namespace {

// Reports are late or early by a frame or so: the clock lets the song run
// this much faster than the tempo, and keeps at most one second of unused time.
constexpr double kMargin = 1.5;
constexpr double kMostKeptSeconds = 1.0;

} // namespace

SungTracker::SungTracker(QObject *parent) : QObject(parent)
{
    m_clock.start();
}

SongMemory *SungTracker::memory() const
{
    return m_memory;
}

void SungTracker::setMemory(SongMemory *memory)
{
    m_memory = memory;
}

void SungTracker::follow(const QString &title, const QString &singer, MpvPlayer *player)
{
    if (m_player)
        disconnect(m_player, nullptr, this, nullptr);
    m_player = player;
    m_title = title;
    m_singer = singer;
    m_played = 0;
    m_told = false;
    stopCounting();
    if (!player)
        return;
    connect(player, &MpvPlayer::positionChanged, this, &SungTracker::positionReported);
    connect(player, &MpvPlayer::playingChanged, this, [this] {
        if (!m_player || !m_player->playing())
            stopCounting();
    });
}

void SungTracker::stopCounting()
{
    m_counting = false;
    m_allowance = 0;
}

void SungTracker::positionReported(double position)
{
    if (!m_player || !m_player->playing()) {
        stopCounting();
        return;
    }
    const qint64 now = m_clock.nsecsElapsed();
    if (m_counting) {
        const double rate = std::max(m_player->tempo(), 0.01) * kMargin;
        const double elapsed = double(now - m_lastReportNs) / 1e9;
        m_allowance = std::min(m_allowance + elapsed * rate, kMostKeptSeconds * rate);
        const double moved = position - m_lastPosition;
        if (moved > 0) {
            const double counted = std::min(moved, m_allowance);
            m_allowance -= counted;
            m_played += counted;
        }
    }
    m_counting = true;
    m_lastPosition = position;
    m_lastReportNs = now;
    if (!m_told && m_played >= kSungAfterSeconds) {
        m_told = true;
        if (m_memory)
            m_memory->recordSungBy(m_title, m_singer);
        emit sung(m_title, m_singer);
    }
}

} // namespace vexalo
