#pragma once

#include <QString>

// EBU R128 figures of a WAV file that mpv's "pcm" audio output wrote (every
// channel), measured with libebur128. Read it once the engine has ended.
struct SoundLoudness
{
    bool valid = false;         // false when the file cannot be read as WAV
    double integratedLufs = 0;  // -inf for silence
    double truePeakDbtp = 0;
    double seconds = 0;

    static SoundLoudness measure(const QString &wavPath);
};
