#pragma once

#include "utils/package_extraction.h"

#include <QFuture>
#include <QString>

#include <atomic>
#include <memory>

class QObject;

namespace vexalo {

// How an installation ended.
struct InstallOutcome
{
    enum class Status {
        Installed,        // the package's videos are in the library folder
        ExtractionFailed, // the archive could not be unpacked; its line was reported
        Failed,           // a file operation around the extraction failed (see error)
        Stopped,          // asked to stop: the package file and the staging folder stay
    };
    Status status = Status::Failed;
    QString error;

    bool installed() const { return status == Status::Installed; }
};

struct InstallOptions
{
    // Videos whose file name begins with "_" stay out of the library.
    bool skipUnderscoreVideos = false;
    // Set from any thread: the installation stops right after its next
    // progress line, before it deletes the package file.
    std::shared_ptr<const std::atomic_bool> stop;
};

// Installs one downloaded package: unpacks it into the staging folder
// "<library>/__tmp_extract__", deletes the package file, moves every ".mp4"
// video of the staging folder to the top of the library folder (by rename, so
// a video is never half-written) and removes the staging folder.
// Runs on the calling thread, and calls progress there.
InstallOutcome installPackageNow(const QString &libraryFolder, const QString &packageFile,
                                 const ProgressCallback &progress, InstallOptions options);

// The same, on a worker thread: the interface keeps running, and each line
// reaches progress on context's thread, before the future completes.
QFuture<InstallOutcome> installPackage(const QString &libraryFolder, const QString &packageFile, QObject *context,
                                       ProgressCallback progress, InstallOptions options);

} // namespace vexalo
