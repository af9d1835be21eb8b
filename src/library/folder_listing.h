#pragma once

#include "utils/system_error.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vexalo {

// The file system calls that list folders, in one place: the rest of the
// program never opens a folder itself.

enum class EntryKind { File, Folder, Other, Missing };

// Calls visit with the name of each direct entry of folder ("." and ".."
// left out), in the order the file system lists them. Returns false and sets
// error (and, when given, cause) when the folder cannot be opened or read to
// its end.
bool forEachFolderEntry(const QString &folder, const std::function<void(const QString &name)> &visit, QString *error,
                        SystemError *cause = nullptr);

// What is at path, links followed. For Missing, lastEntryKindError() gives
// the reason (ENOENT when nothing is there).
EntryKind entryKind(const QString &path);
int lastEntryKindError();

// The file's size in bytes, links followed; -1 when it cannot be read.
qint64 fileSize(const QString &path);

// Every file below folder, at every level, links followed, in listing order.
// A sub-folder that cannot be read fails the whole listing: nothing below the
// folder is ever overlooked. A folder reached twice through links is listed once.
bool listFilesRecursively(const QString &folder, QStringList *files, QString *error, SystemError *cause = nullptr);

} // namespace vexalo
