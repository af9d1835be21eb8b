#pragma once

#include "library/package_extraction.h"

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
        Installed,        // the package's videos are in the library folder, its file is gone
        ExtractionFailed, // the archive is damaged: its line was reported, its file deleted and
                          // the package listed to be fetched again
        Failed,           // this computer failed (see error and cause); the package file stays
                          // for the next installation
        Stopped,          // asked to stop: the package file and the staging folder stay
    };
    Status status = Status::Failed;
    QString error;      // for Failed: what failed, naming the file and the cause, in French;
                        // for ExtractionFailed: what is wrong with the archive
    SystemError cause;  // for Failed: the system's error behind it, when one caused it
    // For Installed: the entries this system cannot create, left out, each
    // "name : cause"; and, when the staging folder could not be removed, why
    // (the next installation or check removes it).
    QStringList skipped;
    QString stagingError;

    bool installed() const { return status == Status::Installed; }
    // The disk is full (or the user's quota reached).
    bool diskFull() const { return isDiskFull(cause); }
};

struct InstallOptions
{
    // Videos whose file name begins with "_" stay out of the library.
    bool skipUnderscoreVideos = false;
    // Set from any thread: the installation stops right after its next
    // progress line, before it deletes the package file.
    std::shared_ptr<const std::atomic_bool> stop;
};

// Installs one downloaded package "k{N}.zip" of the library folder. What a
// crash leaves at each step, and why nothing is lost:
//  1. unpack into the staging folder "<library>/__tmp_extract__", each entry
//     flushed and only then named (see package_extraction.h). A crash leaves
//     the package file whole; the next installation unpacks it again.
//  2. move every ".mp4" of the staging folder to the top of the library
//     folder, each by one rename: a video is there whole or not at all. A
//     crash leaves some videos moved, the others in staging, and the package.
//  3. sync the library folder: the renames are on disk.
//  4. take the package off the list of packages still to install.
//  5. delete the package file. Only now: until the videos are safely in the
//     library, the package is the copy that the next run installs again.
//     What its download may have left beside it goes too ("k{N}.zip.part"
//     and its ".validator", left when a crash cut the download's last steps).
//  6. remove the staging folder.
// A damaged archive cannot be installed and is no copy worth keeping: it is
// listed to be fetched again, then deleted. An entry this system cannot
// create is left out and named; the rest installs. A failure of this
// computer (a full disk, an I/O error, a folder it may not write) keeps the
// package for the next installation, and when the extraction failed, frees
// what the staging folder took. A video that cannot be moved in does not stop
// the others; the package then stays too. A staging folder that cannot be
// removed at the end is only reported: the package is installed.
// Runs on the calling thread, and calls progress there.
InstallOutcome installPackageNow(const QString &libraryFolder, const QString &packageFile,
                                 const ProgressCallback &progress, InstallOptions options);

// The same, on a worker thread: the interface keeps running, and each line
// reaches progress on context's thread, before the future completes.
QFuture<InstallOutcome> installPackage(const QString &libraryFolder, const QString &packageFile, QObject *context,
                                       ProgressCallback progress, InstallOptions options);

} // namespace vexalo
