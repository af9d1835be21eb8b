#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

class QFileInfo;

namespace vexalo::loudness {

// What the player measured of a video without ReplayGain tags.
struct MeasuredVideo
{
    qint64 size = 0;
    qint64 modifiedMs = 0; // modification time, ms since the epoch (UTC)
    double gainDb = 0;     // 0 for a video without sound
};

// The player's own measurements, one per video file name: a JSON file in the
// application's data folder. An entry counts only while the video's size and
// modification time are the ones measured, so a replaced video is measured
// again. Plain data: no locking, no thread of its own; its file is read and
// written wherever it is called, never on the interface thread.
class LoudnessIndex
{
public:
    // The file in the application's data folder (QStandardPaths::AppDataLocation).
    static QString defaultPath();

    // An index read from path. A missing file is an empty index; so is one
    // that cannot be read or parsed (said on standard error): it is replaced
    // at the next save. Entries that are malformed are dropped.
    static LoudnessIndex read(const QString &path);

    std::optional<double> gainFor(const QFileInfo &video) const;
    void record(const QFileInfo &video, double gainDb);
    int count() const { return int(m_videos.size()); }

    // Writes the index as one transaction: a temporary file, flushed, then
    // renamed over path. False with a French text in *error on failure.
    bool save(const QString &path, QString *error) const;

private:
    QHash<QString, MeasuredVideo> m_videos; // by file name
};

} // namespace vexalo::loudness
