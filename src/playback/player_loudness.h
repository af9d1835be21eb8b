#pragma once

#include <QString>

#include <optional>

struct mpv_handle;

namespace vexalo {

// Even loudness for one player: on or off, and for a file without
// ReplayGain tags the gain measured the first time it played, if any. A file
// neither tagged nor measured is measured in the background (that first
// time it plays at its own level) for the next time.
class PlayerLoudness
{
public:
    // The gain measured earlier for this very file. Reads the index of
    // measurements the first time: never on the interface thread.
    static std::optional<double> knownGain(const QString &videoPath);
    void setKnownGain(std::optional<double> gain) { m_measuredGain = gain; }

    bool on() const { return m_on; }
    // Returns whether it changed.
    bool setOn(bool on);
    // The ReplayGain properties for the song, sent without waiting.
    void send(mpv_handle *handle) const;
    // The file's audio tracks are known.
    void tracksKnown(const QString &videoPath, int audioTracks, bool replayGain) const;

private:
    bool m_on = true;
    std::optional<double> m_measuredGain;
};

} // namespace vexalo
