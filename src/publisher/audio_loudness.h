#pragma once

#include <QString>

#include <optional>

namespace vexalo::publisher {

// Loudness of a video's default audio track (EBU R128).
struct AudioLoudness
{
    double integratedLufs = 0; // -inf for silence
    double truePeak = 0;       // linear, 1.0 is full scale
    double truePeakDbtp() const;
};

// Decodes the default audio track of the file (the first audio track marked
// default, else the first audio track) whole and measures it with
// libebur128. Nothing when the file has no audio track. Throws PublishError
// when the file cannot be read or decoded. Blocks the calling thread.
std::optional<AudioLoudness> measureAudioLoudness(const QString &path);

} // namespace vexalo::publisher
