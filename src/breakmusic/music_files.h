#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vexalo {

// Which files of the music folder are played between singers, and how their
// paths reach mpv.

// MP3, FLAC, OGG, M4A and WAV, by the name's ending in any case. Hidden
// names (".…", such as the "._x.mp3" files a Mac leaves on a USB disk) are
// not music.
bool isMusicFileName(const QString &name);

// The path as mpv's loadfile is given it: absolute and cleaned, in UTF-8.
// Such a path starts with "/" (or a drive letter and ":/", or "//" for a
// network share), so mpv never reads it as an option, as "-" (its standard
// input) or as a protocol ("av://", "memory://"...): it can only name a file.
// None for anything else (a relative path, a NUL inside).
std::optional<QByteArray> mpvLocalPath(const QString &path);

} // namespace vexalo
