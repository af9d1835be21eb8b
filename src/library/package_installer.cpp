#include "library/package_installer.h"

#include "platform/file_system.h"
#include "library/archive_entry_path.h"
#include "library/folder_listing.h"
#include "library/durable_file.h"
#include "library/library_folder.h"
#include "library/pending_packages.h"
#include "utils/system_error.h"

#include <QtConcurrent/QtConcurrentRun>


namespace vexalo {

namespace {

InstallOutcome failure(const QString &error, int systemError = 0)
{
    return {InstallOutcome::Status::Failed, error, systemError};
}

bool removePackageFile(const QString &packageFile, QString *error)
{
    int code = 0;
    if (platform::removeFile(packageFile.toStdString(), &code))
        return true;
    *error = QStringLiteral("impossible de supprimer %1 : %2").arg(packageFile, systemErrorText(code));
    return false;
}

// Removes the staging folder and what it holds, links included but never
// what they lead to.
bool removeStaging(const QString &staging, QString *error)
{
    int code = 0;
    if (platform::removeTree(staging.toStdString(), &code))
        return true;
    *error = QStringLiteral("impossible de supprimer le dossier %1 : %2").arg(staging, systemErrorText(code));
    return false;
}

} // namespace

bool InstallOutcome::diskFull() const
{
    return systemError != 0 && platform::isDiskFull(systemError);
}

InstallOutcome installPackageNow(const QString &libraryFolder, const QString &packageFile,
                                 const ProgressCallback &progress, InstallOptions options)
{
    const QString staging = pathInLibrary(libraryFolder, QString::fromUtf16(kStagingFolderName));
    if (int code = 0; !platform::createFolders(staging.toStdString(), &code))
        return failure(QStringLiteral("impossible de créer le dossier %1 : %2").arg(staging, systemErrorText(code)),
                       code);
    const int number = packageNumberOfFileName(lastPathComponent(packageFile));

    // 1. Unpacked, each entry whole on disk before it takes its name.
    int systemError = 0;
    const ExtractionResult extracted = extractArchive(packageFile, staging, progress, options.stop.get(), &systemError);
    switch (extracted) {
    case ExtractionResult::Done: break;
    case ExtractionResult::Stopped: return {InstallOutcome::Status::Stopped, {}};
    case ExtractionResult::LocalFailure: {
        // The package is sound and stays; what staging took is given back to
        // a disk that needs the room.
        QString ignored;
        removeStaging(staging, &ignored);
        return failure(QStringLiteral("impossible de décompresser %1 : %2")
                           .arg(lastPathComponent(packageFile), systemErrorText(systemError)),
                       systemError);
    }
    case ExtractionResult::Failed: {
        // Listed before it goes: the local copy may count it as installed.
        QString error;
        if (number > 0 && !addPendingPackage(libraryFolder, number, &error))
            return failure(error);
        if (!removePackageFile(packageFile, &error))
            return failure(error);
        return {InstallOutcome::Status::ExtractionFailed, {}};
    }
    }

    // Listed once, before anything moves. A part that cannot be read is a
    // failure: its videos would otherwise go with the staging folder.
    QStringList files;
    QString listingError;
    if (!listFilesRecursively(staging, &files, &listingError))
        return failure(QStringLiteral("impossible de lister le dossier %1").arg(listingError));

    // 2. Each video moved by one rename.
    for (const QString &file : files) {
        if (!isVideoFileName(file))
            continue;
        const QString name = lastPathComponent(file);
        if (options.skipUnderscoreVideos && name.startsWith(u'_'))
            continue;
        const QString destination = pathInLibrary(libraryFolder, name);
        // Replaces a video of the same name, on Windows too.
        if (int code = 0; !platform::replaceFile(file.toStdString(), destination.toStdString(), &code)) {
            return failure(QStringLiteral("impossible de déplacer %1 vers %2 : %3")
                               .arg(file, destination, systemErrorText(code)),
                           code);
        }
    }

    // 3. The renames on disk before the package can go.
    QString error;
    if (!syncFolder(libraryFolder, &error))
        return failure(error);
    // 4. No longer owed by the next update.
    if (number > 0 && !removePendingPackage(libraryFolder, number, &error))
        return failure(error);
    // 5. The package, now that its videos are safe.
    if (!removePackageFile(packageFile, &error))
        return failure(error);
    // 6. What staging still holds: skipped videos, other files, folders.
    if (!removeStaging(staging, &error))
        return failure(error);
    return {InstallOutcome::Status::Installed, {}};
}

QFuture<InstallOutcome> installPackage(const QString &libraryFolder, const QString &packageFile, QObject *context,
                                       ProgressCallback progress, InstallOptions options)
{
    return QtConcurrent::run([=, report = deliverOnThreadOf(context, std::move(progress))] {
        return installPackageNow(libraryFolder, packageFile, report, options);
    });
}

} // namespace vexalo
