#pragma once

#include "breakmusic/music_folder_listing.h"

#include <QString>

namespace vexalo {

// What the settings page says of the music folder, in French. shown is the
// folder as the user reads it (native separators).

// Why the folder gives no music (missing, not a folder, unreadable, no
// music file in it); empty when it has some.
QString musicFolderProblem(const MusicListing &listing, const QString &shown);
// How many tracks it holds, and what was passed over, for a folder that has some.
QString musicFolderSummary(const MusicListing &listing, int unplayable);

} // namespace vexalo
