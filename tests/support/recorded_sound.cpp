/*
 * Keeps the first channel of a WAV file and measures it between instants in seconds, which become
 * sample indices limited to the recording's end.
 */
#include "recorded_sound.h"

#include "wav_samples.h"

#include <algorithm>
#include <cmath>

RecordedSound RecordedSound::read(const QString &path)
{
    RecordedSound sound;
    const WavSamples wav = WavSamples::read(path);
    if (wav.isEmpty())
        return sound;
    sound.m_samples.reserve(wav.interleaved.size() / size_t(wav.channels));
    for (size_t at = 0; at < wav.interleaved.size(); at += size_t(wav.channels))
        sound.m_samples.push_back(wav.interleaved[at]);
    sound.m_rate = wav.rate;
    return sound;
}

double RecordedSound::frequency(double from, double to) const
{
    const auto begin = size_t(std::max(0.0, from * m_rate));
    const auto end = std::min(m_samples.size(), size_t(std::max(0.0, to * m_rate)));
    // Two neighbouring samples are needed to see a crossing; a range beyond the end of the
    // recording stops here too.
    if (end <= begin + 1)
        return 0;
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i)
        crossings += (m_samples[i - 1] < 0) != (m_samples[i] < 0) ? 1 : 0;
    // A tone crosses zero twice a period: 880 crossings in one second give 440 Hz.
    return crossings / 2.0 / (double(end - begin) / m_rate);
}

double RecordedSound::peak(double from, double to) const
{
    const auto begin = size_t(std::max(0.0, from * m_rate));
    const auto end = std::min(m_samples.size(), size_t(std::max(0.0, to * m_rate)));
    double peak = 0;
    // When the range starts beyond the recording, begin is past end, the loop does not run and the
    // peak is 0.
    for (size_t i = begin; i < end; ++i)
        peak = std::max(peak, double(std::fabs(m_samples[i])));
    return peak;
}
