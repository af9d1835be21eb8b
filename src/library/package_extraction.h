#pragma once

#include "utils/system_error.h"

#include <QString>
#include <QStringList>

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
    Done,         // every entry written, or skipped as ExtractionReport::skipped says
    Failed,       // the archive is unreadable or holds an entry that is refused
    LocalFailure, // the archive is sound, but this computer could not take it (see ExtractionReport::cause)
    Stopped,
};

// What an extraction tells besides its result.
struct ExtractionReport
{
    // For LocalFailure: what failed. A full disk or an I/O error passes; any
    // other cause (access refused, a read-only disk) stays until it is mended.
    SystemError cause;
    // For Failed and LocalFailure: why, in French (what the line said).
    QString failure;
    // The entries this system cannot create (a name too long for it, a file
    // where a folder must be), each "name : cause", in archive order. Each was
    // reported as a line and left out; the others were extracted.
    QStringList skipped;
};

// The same, and stop, when asked, right after the next line it reports. Tells
// a fault of the archive from a failure of the computer it writes to, since
// only the first one condemns the package.
ExtractionResult extractArchive(const QString &packageFile, const QString &targetFolder,
                                const ProgressCallback &progress, const std::atomic_bool *stop,
                                ExtractionReport *report = nullptr);

// Wraps progress so that each line, reported on any thread, is delivered on
// the interface thread, in order; lines for a context that is gone are dropped.
ProgressCallback deliverOnThreadOf(QObject *context, ProgressCallback progress);

} // namespace vexalo
