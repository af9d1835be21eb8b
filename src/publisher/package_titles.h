#pragma once

#include <QStringList>

namespace vexalo::publisher {

// The titles that a package puts in a library: one per ".mp4" entry that the
// player extracts, named after the entry's last path component. Reads the
// archive's central directory only. Throws PublishError.
QStringList packageTitles(const QString &packagePath);

} // namespace vexalo::publisher
