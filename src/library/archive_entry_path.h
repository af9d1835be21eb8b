#pragma once

#include <QString>
#include <optional>

namespace vexalo {

// The longest entry name taken, in bytes of UTF-8, and the most folders and
// file in it.
inline constexpr qsizetype kMaxEntryNameBytes = 1024;
inline constexpr qsizetype kMaxEntryNameComponents = 32;

// Turns the name of an archive entry into a path relative to the extraction
// folder, with "/" separators ("\" counts as a separator too, as archives made
// on Windows use it). Names that would land outside the folder (absolute,
// drive letter, ".." components) give nothing, and reason says why; so do
// names beyond the two limits above.
// A name that designates the folder itself ("./", "/" aside) gives "".
std::optional<QString> relativeEntryPath(const QString &entryName, QString *reason = nullptr);

// The last component of a path, with both "/" and "\" counted as separators.
QString lastPathComponent(const QString &path);

} // namespace vexalo
