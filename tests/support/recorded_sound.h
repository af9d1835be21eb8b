#pragma once

#include <QString>

#include <vector>

// The sound a player wrote with mpv's "pcm" audio output: a WAV file, read
// whole (its first channel). Read it once the player's engine has ended.
class RecordedSound
{
public:
    // Empty when the file cannot be read as WAV.
    static RecordedSound read(const QString &path);

    bool isEmpty() const { return m_samples.empty(); }
    double seconds() const { return m_rate > 0 ? double(m_samples.size()) / m_rate : 0; }
    // Frequency of a steady tone between two instants, in Hz, from its zero crossings.
    double frequency(double from, double to) const;
    // Largest absolute sample between two instants (1.0 is full scale).
    double peak(double from, double to) const;

private:
    std::vector<float> m_samples;
    int m_rate = 0;
};
