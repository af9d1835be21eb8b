#pragma once

#include <QString>
#include <optional>

namespace vexalo {

// The user's home folder: USERPROFILE, or HOME when USERPROFILE is absent.
// A present but empty USERPROFILE is used as it is. When neither variable is
// set, the account's home folder from the system's user database is used;
// nothing is returned only when that is unknown too.
std::optional<QString> homeFolder();

// <home>/Documents/VexaloKaraokeVideos, joined with "/" and not normalised.
// Built afresh at every call.
std::optional<QString> libraryFolderPath();

// The library folder path followed by "/" and the file's name.
std::optional<QString> libraryFilePath(const QString &fileName);

} // namespace vexalo
