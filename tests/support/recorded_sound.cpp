#include "recorded_sound.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

constexpr quint16 kPcm = 1;
constexpr quint16 kFloat = 3;
constexpr quint16 kExtensible = 0xFFFE;

} // namespace

RecordedSound RecordedSound::read(const QString &path)
{
    RecordedSound sound;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return sound;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return sound;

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
                format = qFromLittleEndian<quint16>(body + 24); // the sub-format's first two bytes
        } else if (id == "data") {
            // A file whose writer did not finish says nothing true about its size.
            const qsizetype available = bytes.size() - (offset + 8);
            const qsizetype length = size > 0 && size <= available ? qsizetype(size) : available;
            const int frameBytes = channels * bits / 8;
            if (channels == 0 || frameBytes == 0 || rate == 0)
                return sound;
            for (qsizetype at = 0; at + frameBytes <= length; at += frameBytes) {
                if (format == kFloat && bits == 32) {
                    float value;
                    std::memcpy(&value, body + at, sizeof value);
                    sound.m_samples.push_back(value);
                } else if (format == kPcm && bits == 16) {
                    sound.m_samples.push_back(qFromLittleEndian<qint16>(body + at) / 32768.0f);
                } else {
                    return sound;
                }
            }
            sound.m_rate = int(rate);
            return sound;
        }
        offset += 8 + size + (size & 1);
    }
    return sound;
}

double RecordedSound::frequency(double from, double to) const
{
    const auto begin = size_t(std::max(0.0, from * m_rate));
    const auto end = std::min(m_samples.size(), size_t(std::max(0.0, to * m_rate)));
    if (end <= begin + 1)
        return 0;
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i)
        crossings += (m_samples[i - 1] < 0) != (m_samples[i] < 0) ? 1 : 0;
    return crossings / 2.0 / (double(end - begin) / m_rate);
}

double RecordedSound::peak(double from, double to) const
{
    const auto begin = size_t(std::max(0.0, from * m_rate));
    const auto end = std::min(m_samples.size(), size_t(std::max(0.0, to * m_rate)));
    double peak = 0;
    for (size_t i = begin; i < end; ++i)
        peak = std::max(peak, double(std::fabs(m_samples[i])));
    return peak;
}
