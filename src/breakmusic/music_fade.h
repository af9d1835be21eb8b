#pragma once

#include <QtGlobal>

namespace vexalo {

// The level of the music between singers, from 0 (silent) to 1 (its
// volume), moving at a steady pace towards a target. Times are milliseconds
// of one steady clock.
class MusicFade
{
public:
    double level(qint64 now) const;
    double target() const { return m_target; }
    // Reached its target.
    bool settled(qint64 now) const { return now >= m_end; }

    // From the level now towards target, at the pace of a whole swing (0 to
    // 1) in swingMs: half the way takes half the time.
    void towards(double target, qint64 now, qint64 swingMs);
    // Reaches the target no later than withinMs from now.
    void hurry(qint64 now, qint64 withinMs);
    // At this level at once, and staying there.
    void jump(double level);

private:
    double m_from = 0;
    double m_target = 0;
    qint64 m_start = 0;
    qint64 m_end = 0;
};

} // namespace vexalo
