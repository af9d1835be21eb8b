/*
 * Feeds the interleaved samples of a WAV file to a libebur128 meter in one go, then reads the
 * loudness of the whole and the highest true peak among the channels.
 */
#include "sound_loudness.h"

#include "wav_samples.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// ebur128_destroy() wants the address of the pointer, so it cannot serve as the deleter directly.
struct MeterFreer
{
    void operator()(ebur128_state *state) const { ebur128_destroy(&state); }
};

} // namespace

SoundLoudness SoundLoudness::measure(const QString &wavPath)
{
    SoundLoudness result;
    const WavSamples wav = WavSamples::read(wavPath);
    if (wav.isEmpty())
        return result;
    const auto channels = unsigned(wav.channels);
    std::unique_ptr<ebur128_state, MeterFreer> meter(
        ebur128_init(channels, unsigned(wav.rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
    if (!meter)
        return result;
    // A frame holds one sample of each channel: 96000 stereo samples are 48000 frames.
    const size_t frames = wav.interleaved.size() / channels;
    ebur128_add_frames_float(meter.get(), wav.interleaved.data(), frames);
    ebur128_loudness_global(meter.get(), &result.integratedLufs);
    double peak = 0;
    for (unsigned channel = 0; channel < channels; ++channel) {
        double channelPeak = 0;
        ebur128_true_peak(meter.get(), channel, &channelPeak);
        peak = std::max(peak, channelPeak);
    }
    // The meter gives a linear peak: 0.5 becomes about -6 dBTP. Silence has no logarithm and is
    // set to minus infinity.
    result.truePeakDbtp = peak > 0 ? 20 * std::log10(peak) : -HUGE_VAL;
    result.seconds = double(frames) / wav.rate;
    result.valid = true;
    return result;
}
