#include "playback/replaygain_settings.h"

#include "playback/mpv_properties.h"

namespace vexalo {

std::vector<std::pair<const char *, QByteArray>> replayGainSettings(bool on, std::optional<double> measuredGainDb)
{
    const double fallback = on ? measuredGainDb.value_or(0.0) : 0.0;
    return {
        {mpv::kReplayGain, on ? mpv::kReplayGainTrack : mpv::kReplayGainOff},
        {mpv::kReplayGainPreamp, "0"},
        {mpv::kReplayGainClip, "no"},
        {mpv::kReplayGainFallback, QByteArray::number(fallback, 'f', 2)},
    };
}

} // namespace vexalo
