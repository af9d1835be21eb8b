#pragma once

#include <QString>

namespace vexalo {

// The longest name of one file or folder that every system takes: 255 bytes
// of UTF-8 (Linux and the other Unix systems). Windows takes 255 UTF-16
// units, and a name within 255 bytes of UTF-8 is always within those, since
// no character takes more UTF-16 units than UTF-8 bytes.
inline constexpr qsizetype kMaxFileNameBytes = 255;

// Whether name, one component of a path, fits on every system.
bool fitsAsFileName(const QString &name);

// The name a file is written under until it is whole: "." + name +
// ".partial", never taken for a video. It is never longer than a name may
// be: when name is too long for that, its end is cut, at a character's
// boundary, until the whole fits. Two names cut alike share a temporary name,
// which is safe since files are written one at a time, each taking its final
// name before the next begins.
QString temporaryFileName(const QString &name);

} // namespace vexalo
