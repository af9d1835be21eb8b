#include "remote/action_rate.h"

#include <algorithm>

namespace vexalo {

ActionRate::ActionRate(double perSecond, double burst, qint64 nowMs)
    : m_perMs(perSecond / 1000.0), m_burst(burst), m_level(burst), m_lastMs(nowMs)
{
}

bool ActionRate::take(qint64 nowMs)
{
    if (nowMs > m_lastMs) {
        m_level = std::min(m_burst, m_level + double(nowMs - m_lastMs) * m_perMs);
        m_lastMs = nowMs;
    }
    if (m_level < 1.0)
        return false;
    m_level -= 1.0;
    return true;
}

} // namespace vexalo
