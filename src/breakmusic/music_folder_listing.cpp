/*
 * Walks a folder tree with an explicit stack and collects its music files with their sizes. A
 * failure on the top folder ends the walk with an outcome that tells why; an unreadable folder
 * below it is only counted. The identities of folders already met keep links from causing loops,
 * and limits on depth and tracks bound the work.
 */
#include "breakmusic/music_folder_listing.h"

#include "breakmusic/music_files.h"
#include "platform/file_system.h"
#include "utils/system_error.h"

#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vexalo {

namespace fs = platform;

namespace {

using Identity = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

Identity identityOf(const fs::Status &status)
{
    // The file's own identity, never its name: on Windows a folder's st_ino
    // is 0, and every folder would pass for one already listed.
    return {status.identity.volume, status.identity.high, status.identity.low};
}

} // namespace

MusicListing listMusicFolder(const QString &folder)
{
    MusicListing listing;
    int code = 0;
    const std::string top = folder.toStdString();
    const fs::Status self = fs::status(top, true, &code);
    if (self.kind == fs::Kind::Missing) {
        listing.outcome = fs::isNotFound(code) ? MusicListing::Outcome::Missing : MusicListing::Outcome::Unreadable;
        listing.reason = systemErrorText(code);
        return listing;
    }
    if (self.kind != fs::Kind::Folder) {
        listing.outcome = MusicListing::Outcome::NotAFolder;
        return listing;
    }

    std::set<Identity> seen{identityOf(self)};
    std::vector<std::pair<std::string, int>> toList{{top, 0}};
    std::vector<std::string> names;
    while (!toList.empty() && !listing.cut) {
        // Moved out by value, because pop_back() destroys the element and emplace_back() below may
        // reallocate the stack.
        const auto [path, depth] = std::move(toList.back());
        toList.pop_back();
        names.clear();
        if (!fs::listFolder(path, names, &code)) {
            if (depth == 0) {
                listing.outcome = MusicListing::Outcome::Unreadable;
                listing.reason = systemErrorText(code);
                return listing;
            }
            ++listing.unreadableFolders;
            continue;
        }
        for (const std::string &name : names) {
            if (name.empty() || name.front() == '.')
                continue; // hidden, as the system's file manager shows it
            const std::string below = path + '/' + name;
            const fs::Status status = fs::status(below, true, &code);
            if (status.kind == fs::Kind::Folder) {
                // The depth is tested before the insert, so a folder met too deep is not marked as
                // seen and can still be listed through a shorter path. A folder at depth 8 is
                // listed; its own sub-folders are not.
                if (depth + 1 <= kMusicFolderDepth && seen.insert(identityOf(status)).second)
                    toList.emplace_back(below, depth + 1);
            } else if (status.kind == fs::Kind::File && isMusicFileName(QString::fromStdString(name))) {
                // Tested before appending, so cut means that one more music file was found: a
                // folder of exactly 50000 is not cut. The break leaves only this loop; the while
                // condition then ends the walk.
                if (listing.tracks.size() >= kMostTracks) {
                    listing.cut = true;
                    break;
                }
                listing.tracks.append({QString::fromStdString(below), qint64(status.size)});
            }
            // Gone meanwhile, a dangling link, a device: nothing to play.
        }
    }
    return listing;
}

} // namespace vexalo
