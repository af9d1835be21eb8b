#pragma once

#include <QString>

#include <atomic>
#include <functional>

class QObject;

namespace vexalo {

// Receives one line of text per extracted entry and per failure.
using ProgressCallback = std::function<void(const QString &line)>;

// Unpacks a ZIP archive into targetFolder (created when missing), entry by
// entry and in chunks, so memory stays small whatever the archive's size.
// Entries whose name begins with "_" are skipped. Answers true when every
// entry was handled, false at the first failure, which is reported as a line.
// Runs on the calling thread, and calls progress there.
bool extractArchive(const QString &packageFile, const QString &targetFolder, const ProgressCallback &progress);

enum class ExtractionResult {
    Done,
    Failed,       // the archive is unreadable or holds an entry that is refused
    LocalFailure, // the archive is sound, but the disk could not take an entry (full, read-only...)
    Stopped,
};

// The same, and stop, when asked, right after the next line it reports. Tells
// a fault of the archive from a failure of the disk it writes to, since only
// the first one condemns the package.
// On LocalFailure, *systemError (when given) receives the system's error code.
ExtractionResult extractArchive(const QString &packageFile, const QString &targetFolder,
                                const ProgressCallback &progress, const std::atomic_bool *stop,
                                int *systemError = nullptr);

// Wraps progress so that each line, reported on any thread, is delivered on
// the interface thread, in order; lines for a context that is gone are dropped.
ProgressCallback deliverOnThreadOf(QObject *context, ProgressCallback progress);

} // namespace vexalo
