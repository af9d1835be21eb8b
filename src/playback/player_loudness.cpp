#include "playback/player_loudness.h"

#include "loudness/background_loudness.h"
#include "playback/replaygain_settings.h"

#include <mpv/client.h>

namespace vexalo {

std::optional<double> PlayerLoudness::knownGain(const QString &videoPath)
{
    return loudness::BackgroundLoudness::instance().knownGain(videoPath);
}

bool PlayerLoudness::setOn(bool on)
{
    if (on == m_on)
        return false;
    m_on = on;
    return true;
}

void PlayerLoudness::send(mpv_handle *handle) const
{
    for (const auto &[name, value] : replayGainSettings(m_on, m_measuredGain)) {
        const char *text = value.constData();
        mpv_set_property_async(handle, 0, name, MPV_FORMAT_STRING, &text);
    }
}

void PlayerLoudness::tracksKnown(const QString &videoPath, int audioTracks, bool replayGain) const
{
    if (audioTracks > 0 && !replayGain && !m_measuredGain)
        loudness::BackgroundLoudness::instance().measureLater(videoPath);
}

} // namespace vexalo
