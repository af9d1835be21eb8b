#pragma once

#include <QString>
#include <QStringList>

namespace vexalo::publisher {

// Writes a package: one stored (uncompressed) entry per video, named after
// the video's file name, at the top of the archive. The archive is written
// under a temporary name beside target, put on disk, then renamed to target,
// which must not exist: target never holds a partial package. On failure
// nothing is left behind. Throws PublishError.
void writePackage(const QString &target, const QStringList &videoPaths);

} // namespace vexalo::publisher
