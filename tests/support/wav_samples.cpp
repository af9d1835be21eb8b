/*
 * Walks the chunks of a RIFF file until it meets the samples, and converts them to floats using
 * the format chunk seen on the way. Each early return gives back an object without samples, which
 * isEmpty() reports.
 */
#include "wav_samples.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace {

constexpr quint16 kPcm = 1;
constexpr quint16 kFloat = 3;
constexpr quint16 kExtensible = 0xFFFE;

} // namespace

WavSamples WavSamples::read(const QString &path)
{
    WavSamples wav;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return wav;
    const QByteArray bytes = file.readAll();
    // Twelve bytes make the RIFF header: the tag, a size that is not checked, and the form type at
    // offset 8.
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return wav;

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
            // The extensible form keeps the real sample format in its sub-format field, 24 bytes
            // into the chunk.
            if (format == kExtensible && size >= 26)
                format = qFromLittleEndian<quint16>(body + 24); // the sub-format's first two bytes
        } else if (id == "data") {
            // A file whose writer did not finish says nothing true about its size.
            const qsizetype available = bytes.size() - (offset + 8);
            const qsizetype length = size > 0 && size <= available ? qsizetype(size) : available;
            // Samples cannot be read without a format chunk before them: channels is then still 0.
            // Other sample sizes are refused as well.
            if (channels == 0 || rate == 0 || !((format == kFloat && bits == 32) || (format == kPcm && bits == 16)))
                return wav;
            const int sampleBytes = bits / 8;
            // Drops a trailing partial sample and an incomplete frame: 103 bytes of 16-bit stereo
            // hold 51 samples, of which 50 are kept.
            const qsizetype count = length / sampleBytes / channels * channels; // whole frames
            wav.interleaved.resize(size_t(count));
            for (qsizetype i = 0; i < count; ++i) {
                if (format == kFloat)
                    std::memcpy(&wav.interleaved[size_t(i)], body + i * 4, 4);
                else
                    wav.interleaved[size_t(i)] = qFromLittleEndian<qint16>(body + i * 2) / 32768.0f;
            }
            wav.channels = channels;
            wav.rate = int(rate);
            return wav;
        }
        // Chunks start at even offsets: a body of 5 bytes is followed by one of padding, so the
        // step is 14.
        offset += 8 + size + (size & 1);
    }
    return wav;
}
