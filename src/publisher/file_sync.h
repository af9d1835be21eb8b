#pragma once

#include <QString>

#include <functional>

namespace vexalo::publisher {

// Asks the system to put a file's content, or a folder's list of names, on
// the disk before going on. False when the system refuses; errorText then
// says why.
bool syncFile(const QString &path, QString *errorText);
bool syncFolder(const QString &path, QString *errorText);

// Lets tests stand in for the system when a folder is flushed, to make it fail
// at a chosen moment. An empty function gives the system back.
using FolderSync = std::function<bool(const QString &path, QString *errorText)>;
void setFolderSyncForTests(FolderSync sync);

} // namespace vexalo::publisher
