#pragma once

#include "utils/system_error.h"

#include <QByteArray>
#include <QString>

namespace vexalo {

// Small files of the library folder (the local manifest copy, the list of
// packages still to install) are replaced so that a crash or a power cut at
// any moment leaves either the old file or the new one, whole:
//   1. the bytes go to "<path>.tmp", which is flushed to disk;
//   2. "<path>.tmp" is renamed over path;
//   3. the folder is synced, so the rename itself is on disk.
// A crash before 2 leaves the old file and a stray ".tmp", which the next
// write replaces. Failures come back as false with a French text in *error
// and, when cause is given, the system's error behind it (a full disk, say).
bool writeFileDurably(const QString &path, const QByteArray &bytes, QString *error, SystemError *cause = nullptr);

// Deletes the file, then syncs its folder. True when the file is gone,
// including when it was never there.
bool removeFileDurably(const QString &path, QString *error, SystemError *cause = nullptr);

// Reads a small file whole, at most maxBytes of it. Nothing (and *missing
// set) when the file does not exist; false with a French text in *error when
// it cannot be read.
bool readSmallFile(const QString &path, qint64 maxBytes, QByteArray *bytes, bool *missing, QString *error,
                   SystemError *cause = nullptr);

// Puts on disk the renames, creations and deletions made in folder so far.
bool syncFolder(const QString &folder, QString *error, SystemError *cause = nullptr);

} // namespace vexalo
