/*
 * Prepares videos for packaging: tag measures a video's audio, derives a gain from it and writes a
 * tagged copy into a working folder. The constructor empties that folder and the destructor
 * removes it, so a path returned by tag may only be used while the object lives.
 */
#include "publisher/loudness_tagging.h"

#include "loudness/loudness_target.h"
#include "publisher/audio_loudness.h"
#include "publisher/publish_error.h"
#include "publisher/replaygain_copy.h"

#include <QDir>
#include <QFileInfo>

namespace vexalo::publisher {

QString LoudnessTagging::workingFolder(const QString &originFolder)
{
    return QDir::cleanPath(QFileInfo(originFolder).absoluteFilePath()) + QStringLiteral("/.vexalo-publish-videos");
}

LoudnessTagging::LoudnessTagging(const QString &originFolder) : m_folder(workingFolder(originFolder))
{
    QDir(m_folder).removeRecursively();
    if (!QDir().mkpath(m_folder))
        throw PublishError(QStringLiteral("impossible de créer le dossier de travail %1").arg(m_folder));
}

LoudnessTagging::~LoudnessTagging()
{
    QDir(m_folder).removeRecursively();
}

QString LoudnessTagging::tag(const QString &videoPath, std::optional<double> *gainDb)
{
    // Cleared first, so that a value from an earlier video does not survive the two returns that
    // hand back the video itself.
    gainDb->reset();
    const std::optional<AudioLoudness> loudness = measureAudioLoudness(videoPath);
    if (!loudness)
        return videoPath;
    const std::optional<double> gain =
        loudness::evenLoudnessGain(loudness->integratedLufs, loudness->truePeakDbtp());
    if (!gain)
        return videoPath; // silence: no gain brings it anywhere
    const QString copy = m_folder + u'/' + QFileInfo(videoPath).fileName();
    writeReplayGainCopy(videoPath, copy, *gain, loudness->truePeak);
    *gainDb = gain;
    return copy;
}

} // namespace vexalo::publisher
