/*
 * Computes a ramp's level on demand from the caller's clock, each change of course starting from
 * the level reached.
 */
#include "breakmusic/music_fade.h"

#include <algorithm>
#include <cmath>

namespace vexalo {

double MusicFade::level(qint64 now) const
{
    // Tested first, so an empty span (m_start equal to m_end) never reaches the division below.
    if (now >= m_end)
        return m_target;
    if (now <= m_start)
        return m_from;
    const double done = double(now - m_start) / double(m_end - m_start);
    return m_from + (m_target - m_from) * done;
}

void MusicFade::towards(double target, qint64 now, qint64 swingMs)
{
    target = std::clamp(target, 0.0, 1.0);
    const double from = level(now);
    m_from = from;
    m_target = target;
    m_start = now;
    // From 0.25 to 1 with swingMs 2000: 0.75 * 2000 = 1500 ms.
    m_end = now + qint64(std::llround(std::abs(target - from) * double(std::max<qint64>(swingMs, 0))));
}

void MusicFade::hurry(qint64 now, qint64 withinMs)
{
    if (now + withinMs >= m_end)
        return;
    const double from = level(now);
    m_from = from;
    m_start = now;
    m_end = now + std::max<qint64>(withinMs, 0);
}

void MusicFade::jump(double level)
{
    m_from = m_target = std::clamp(level, 0.0, 1.0);
    m_start = m_end = 0;
}

} // namespace vexalo
