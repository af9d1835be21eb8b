#pragma once

#include <QByteArray>

#include <optional>
#include <utility>
#include <vector>

namespace vexalo {

// The mpv properties, with their values as text, that make an engine play a
// song at even loudness (on) or at its own level (off): the ReplayGain track
// gain of the file's tags, or else measuredGainDb, the gain the player
// measured for a file without tags. Set them before the file opens, or
// while it plays (mpv applies them at once).
//
// The tags hold the final gain (to -16 LUFS), so the preamp is 0. mpv 0.35
// adds no preamp to the fallback gain, and applies the fallback whenever the
// tags are not in use, "replaygain=no" included: off sets the fallback to 0.
// "replaygain-clip=no" keeps mpv's clipping prevention on (the tags' peak
// times the gain stays under full scale).
std::vector<std::pair<const char *, QByteArray>> replayGainSettings(bool on, std::optional<double> measuredGainDb);

} // namespace vexalo
