#pragma once

#include <QString>

#include <atomic>

namespace vexalo::loudness {

// What measuring one video found.
struct VideoLoudness
{
    enum class Outcome {
        Measured,  // integratedLufs and truePeakDbtp hold the figures
        Tagged,    // the video carries ReplayGain tags: nothing to measure
        Silent,    // no audio track, or no sound in it
        Failed,    // libmpv could not open or play it
        Stopped,   // the stop flag was raised
    };
    Outcome outcome = Outcome::Failed;
    double integratedLufs = 0;
    double truePeakDbtp = 0;
};

// Plays the video's default audio track through libmpv, as fast as it
// decodes, without picture or sound output, through FFmpeg's ebur128 filter
// (integrated loudness and true peak, EBU R128). Blocks the calling thread
// for the decoding (a second or two for a song); mpv's threads are made from
// it and take its scheduling priority. Watches stop between steps.
VideoLoudness measureVideoLoudness(const QString &path, const std::atomic<bool> &stop);

} // namespace vexalo::loudness
