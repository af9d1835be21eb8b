#pragma once

#include <QtGlobal>

namespace vexalo {

// How many messages a client may send: a bucket that fills at a steady rate
// up to a burst, each message taking one. Time is given in milliseconds by
// the caller.
class ActionRate
{
public:
    ActionRate(double perSecond, double burst, qint64 nowMs);

    // Whether one more message is allowed now (and counts it).
    bool take(qint64 nowMs);

private:
    double m_perMs;
    double m_burst;
    double m_level;
    qint64 m_lastMs;
};

} // namespace vexalo
