#include "sound_loudness.h"

#include <QFile>
#include <QtEndian>

#include <ebur128.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr quint16 kPcm = 1;
constexpr quint16 kFloat = 3;
constexpr quint16 kExtensible = 0xFFFE;

struct MeterFreer
{
    void operator()(ebur128_state *state) const { ebur128_destroy(&state); }
};

} // namespace

SoundLoudness SoundLoudness::measure(const QString &wavPath)
{
    SoundLoudness result;
    QFile file(wavPath);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return result;

    quint16 format = 0, channels = 0, bits = 0;
    quint32 rate = 0;
    qsizetype offset = 12;
    while (offset + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(offset, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + offset + 4);
        const char *body = bytes.constData() + offset + 8;
        if (id == "fmt " && size >= 16) {
            format = qFromLittleEndian<quint16>(body);
            channels = qFromLittleEndian<quint16>(body + 2);
            rate = qFromLittleEndian<quint32>(body + 4);
            bits = qFromLittleEndian<quint16>(body + 14);
            if (format == kExtensible && size >= 26)
                format = qFromLittleEndian<quint16>(body + 24);
        } else if (id == "data") {
            // A writer that did not finish leaves a size that says nothing true.
            const qsizetype available = bytes.size() - (offset + 8);
            const qsizetype length = size > 0 && size <= available ? qsizetype(size) : available;
            const int sampleBytes = bits / 8;
            if (channels == 0 || rate == 0 || !((format == kFloat && bits == 32) || (format == kPcm && bits == 16)))
                return result;
            const qsizetype count = length / sampleBytes / channels * channels;
            std::vector<float> samples(static_cast<size_t>(count));
            for (qsizetype i = 0; i < count; ++i) {
                if (format == kFloat)
                    std::memcpy(&samples[size_t(i)], body + i * 4, 4);
                else
                    samples[size_t(i)] = qFromLittleEndian<qint16>(body + i * 2) / 32768.0f;
            }
            std::unique_ptr<ebur128_state, MeterFreer> meter(
                ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
            if (!meter)
                return result;
            ebur128_add_frames_float(meter.get(), samples.data(), size_t(count / channels));
            ebur128_loudness_global(meter.get(), &result.integratedLufs);
            double peak = 0;
            for (unsigned channel = 0; channel < channels; ++channel) {
                double channelPeak = 0;
                ebur128_true_peak(meter.get(), channel, &channelPeak);
                peak = std::max(peak, channelPeak);
            }
            result.truePeakDbtp = peak > 0 ? 20 * std::log10(peak) : -HUGE_VAL;
            result.seconds = double(count / channels) / rate;
            result.valid = true;
            return result;
        }
        offset += 8 + size + (size & 1);
    }
    return result;
}
