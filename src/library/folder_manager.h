#pragma once

#include "library/package_extraction.h"
#include "library/song_entry.h"

#include <QFuture>
#include <QString>

namespace vexalo {

// Outcome of a library scan: the song list, or the reason it could not be made.
struct ScanResult
{
    SongList songs;
    QString error; // empty on success

    bool ok() const { return error.isEmpty(); }
};

class FolderManager
{
public:
    FolderManager() = delete;

    // Scans the library folder on a worker thread, so the interface keeps
    // running; the future completes with the song list. A missing folder is no
    // error: one diagnostic line and an empty list.
    static QFuture<ScanResult> getSongsFromFolder();

    // The scan itself, of one folder, on the calling thread. Only the folder's
    // direct entries are looked at, in the order the file system lists them.
    static ScanResult scanFolder(const QString &folderPath);

    // Unpacks an archive into targetFolder on a worker thread; each line
    // reaches progress on context's thread. Completes with true when every
    // entry was handled, false at the first failure (reported as a line).
    static QFuture<bool> extractZipFileOnly(const QString &packageFile, const QString &targetFolder,
                                            QObject *context, ProgressCallback progress);

    // "a.mp4b.mp4" -> "ab": every ".mp4" goes.
    static QString titleFromFileName(QString fileName);
};

} // namespace vexalo
