#pragma once

#include <QList>
#include <QString>

namespace vexalo {

// One track of the music folder.
struct MusicTrack
{
    QString path;
    qint64 size = 0;
    bool operator==(const MusicTrack &) const = default;
};

// What the music folder holds: its music files (isMusicFileName) at every
// level below it, in listing order.
struct MusicListing
{
    enum class Outcome { Listed, Missing, NotAFolder, Unreadable };
    Outcome outcome = Outcome::Listed;
    // The system's reason, for Unreadable.
    QString reason;
    QList<MusicTrack> tracks;
    // Sub-folders that could not be read: passed over, the rest plays.
    int unreadableFolders = 0;
    // The listing stopped at kMostTracks.
    bool cut = false;
};

// Sub-folders are listed this deep at most (an artist, an album, a disc...).
inline constexpr int kMusicFolderDepth = 8;
// Far more than an evening needs; beyond, the rest of the folder is not read.
inline constexpr int kMostTracks = 50000;

// Lists folder (an absolute path), links followed; a folder reached twice
// (a link back up) is listed once. Waits on the file system: worker threads only.
MusicListing listMusicFolder(const QString &folder);

} // namespace vexalo
