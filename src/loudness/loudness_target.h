#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace vexalo::loudness {

// Every song is brought near one loudness, without its true peak above a
// ceiling that leaves room for the decoder and the converter.
inline constexpr double kTargetLufs = -16.0;
inline constexpr double kPeakCeilingDbtp = -1.0;

// The gain, in dB, that takes a song of integrated loudness integratedLufs
// (EBU R128) and true peak truePeakDbtp to the target, or less when the peak
// would pass the ceiling. Nothing for silence (no finite loudness).
//
// This is the final gain: it is stored as is in the videos' ReplayGain tags
// and applied with a ReplayGain preamp of 0 dB (not the ReplayGain 2
// convention of a −18 LUFS reference plus a preamp).
inline std::optional<double> evenLoudnessGain(double integratedLufs, double truePeakDbtp)
{
    if (!std::isfinite(integratedLufs))
        return std::nullopt;
    const double toTarget = kTargetLufs - integratedLufs;
    if (!std::isfinite(truePeakDbtp))
        return toTarget;
    return std::min(toTarget, kPeakCeilingDbtp - truePeakDbtp);
}

} // namespace vexalo::loudness
