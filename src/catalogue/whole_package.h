#pragma once

#include "catalogue/manifest.h"

#include <QString>

#include <optional>

namespace vexalo {

// Whether "k{N}.zip" at path is a whole download that need not be fetched
// again: a file is there, and when the manifest describes the package, its
// size and SHA-256 match. A file of that name only ever appears by a rename
// once its download is complete and flushed, so without a description its
// presence is enough. Reads the whole file when there is a digest: call it
// off the interface thread.
bool isWholePackage(const QString &path, const std::optional<PackageDigest> &expected);

} // namespace vexalo
