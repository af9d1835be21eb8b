/*
 * Installs a package by unpacking it into a staging folder inside the library, then renaming its
 * videos into the library's top level and removing the staging folder. The steps run strictly in
 * that order on one thread, and installPackage merely moves the whole sequence to a worker, with
 * progress lines sent back to the context's thread. Nothing is rolled back when a later step
 * fails.
 */
#include "utils/package_installer.h"

#include "utils/archive_entry_path.h"
#include "utils/folder_listing.h"
#include "utils/library_folder.h"
#include "utils/system_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace vexalo {

namespace {

InstallOutcome failure(const QString &error)
{
    return {InstallOutcome::Status::Failed, error};
}

} // namespace

InstallOutcome installPackageNow(const QString &libraryFolder, const QString &packageFile,
                                 const ProgressCallback &progress, InstallOptions options)
{
    const QString staging = pathInLibrary(libraryFolder, QString::fromUtf16(kStagingFolderName));
    // An existing staging folder is reused with its content, so videos left there by a stopped run
    // are moved along with the new ones.
    if (!QFileInfo(staging).isDir() && !QDir().mkpath(staging))
        return failure(QStringLiteral("impossible de créer le dossier %1").arg(staging));

    const ExtractionResult extracted = extractArchive(packageFile, staging, progress, options.stop.get());
    // This must come before the unlink below, or a stopped installation would lose its package
    // file.
    if (extracted == ExtractionResult::Stopped)
        return {InstallOutcome::Status::Stopped, {}};

    // A package file that is already gone counts as deleted.
    if (::unlink(QFile::encodeName(packageFile).constData()) != 0 && errno != ENOENT)
        return failure(QStringLiteral("impossible de supprimer %1 : %2").arg(packageFile, systemErrorText(errno)));

    if (extracted == ExtractionResult::Failed)
        return {InstallOutcome::Status::ExtractionFailed, {}};

    // Listed once, before anything moves. A part that cannot be read is a
    // failure: its videos would otherwise go with the staging folder.
    QStringList files;
    QString listingError;
    if (!listFilesRecursively(staging, &files, &listingError))
        return failure(QStringLiteral("impossible de lister le dossier %1").arg(listingError));

    for (const QString &file : files) {
        if (!file.endsWith(QStringLiteral(".mp4")))
            continue;
        // Subfolders are dropped: "a/x.mp4" and "b/x.mp4" both become "x.mp4" in the library,
        // where rename replaces an existing file.
        const QString name = lastPathComponent(file);
        if (options.skipUnderscoreVideos && name.startsWith(u'_'))
            continue;
        const QString destination = pathInLibrary(libraryFolder, name);
        if (std::rename(QFile::encodeName(file).constData(), QFile::encodeName(destination).constData()) != 0)
            return failure(QStringLiteral("impossible de déplacer %1 vers %2 : %3")
                               .arg(file, destination, systemErrorText(errno)));
    }

    // Whatever was not moved goes here, including files other than videos and those skipped for
    // their underscore.
    if (!QDir(staging).removeRecursively())
        return failure(QStringLiteral("impossible de supprimer le dossier %1").arg(staging));
    return {InstallOutcome::Status::Installed, {}};
}

QFuture<InstallOutcome> installPackage(const QString &libraryFolder, const QString &packageFile, QObject *context,
                                       ProgressCallback progress, InstallOptions options)
{
    // The options are copied into the task, which keeps the stop flag alive while the worker runs.
    return QtConcurrent::run([=, report = deliverOnThreadOf(context, std::move(progress))] {
        return installPackageNow(libraryFolder, packageFile, report, options);
    });
}

} // namespace vexalo
