#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vexalo::publisher {

// The videos of one publication as they go into the package: each one with
// sound is measured (EBU R128) and copied with a ReplayGain track gain that
// brings it near the common loudness (loudness/loudness_target.h). The
// copies live in a working folder of the origin, kept for the life of this
// object and never served; the author's videos are only read.
class LoudnessTagging
{
public:
    // Removes what a publication that was killed left in the working
    // folder (the origin's lock is held), and makes it anew.
    explicit LoudnessTagging(const QString &originFolder);
    ~LoudnessTagging();
    LoudnessTagging(const LoudnessTagging &) = delete;
    LoudnessTagging &operator=(const LoudnessTagging &) = delete;

    // The file to package for the video, under the video's own file name:
    // its tagged copy, or the video itself when it has no sound to measure.
    // *gainDb is then the gain written, or nothing. Throws PublishError.
    QString tag(const QString &videoPath, std::optional<double> *gainDb);

    static QString workingFolder(const QString &originFolder);

private:
    QString m_folder;
};

} // namespace vexalo::publisher
