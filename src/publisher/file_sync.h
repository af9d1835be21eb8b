#pragma once

#include <QString>

namespace vexalo::publisher {

// Asks the system to put a file's content, or a folder's list of names, on
// the disk before going on. False when the system refuses; errorText then
// says why.
bool syncFile(const QString &path, QString *errorText);
bool syncFolder(const QString &path, QString *errorText);

} // namespace vexalo::publisher
