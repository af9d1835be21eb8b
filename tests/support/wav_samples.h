#pragma once

#include <QString>

#include <vector>

// The samples of a WAV file that mpv's "pcm" audio output wrote (16-bit
// integers or 32-bit floats), interleaved, as floats where 1.0 is full scale.
// Read it once the player's engine has ended.
struct WavSamples
{
    std::vector<float> interleaved;
    int channels = 0;
    int rate = 0;

    // Empty when the file cannot be read as such a WAV file.
    static WavSamples read(const QString &path);
    bool isEmpty() const { return interleaved.empty(); }
};
