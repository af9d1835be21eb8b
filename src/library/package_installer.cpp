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

InstallOutcome failure(const QString &error, SystemError cause = {})
{
    return {InstallOutcome::Status::Failed, error, cause, {}, {}};
}

bool removePackageFile(const QString &packageFile, QString *error, SystemError *cause)
{
    int code = 0;
    if (platform::removeFile(packageFile.toStdString(), &code))
        return true;
    *cause = SystemError::system(code);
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

InstallOutcome installPackageNow(const QString &libraryFolder, const QString &packageFile,
                                 const ProgressCallback &progress, InstallOptions options)
{
    const QString staging = pathInLibrary(libraryFolder, QString::fromUtf16(kStagingFolderName));
    if (int code = 0; !platform::createFolders(staging.toStdString(), &code))
        return failure(QStringLiteral("impossible de créer le dossier %1 : %2").arg(staging, systemErrorText(code)),
                       SystemError::system(code));
    const int number = packageNumberOfFileName(lastPathComponent(packageFile));

    // 1. Unpacked, each entry whole on disk before it takes its name.
    ExtractionReport extraction;
    switch (extractArchive(packageFile, staging, progress, options.stop.get(), &extraction)) {
    case ExtractionResult::Done: break;
    case ExtractionResult::Stopped: return {InstallOutcome::Status::Stopped};
    case ExtractionResult::LocalFailure: {
        // The package is sound and stays; what staging took is given back to
        // a disk that may need the room.
        QString ignored;
        removeStaging(staging, &ignored);
        return failure(QStringLiteral("impossible de décompresser %1 : %2")
                           .arg(lastPathComponent(packageFile), errorText(extraction.cause)),
                       extraction.cause);
    }
    case ExtractionResult::Failed: {
        // Listed before it goes: the local copy may count it as installed.
        QString error;
        SystemError cause;
        if (number > 0 && !addPendingPackage(libraryFolder, number, &error, &cause))
            return failure(error, cause);
        if (!removePackageFile(packageFile, &error, &cause))
            return failure(error, cause);
        return {InstallOutcome::Status::ExtractionFailed, extraction.failure};
    }
    }

    // Listed once, before anything moves. A part that cannot be read is a
    // failure: its videos would otherwise go with the staging folder.
    QStringList files;
    QString listingError;
    SystemError listingCause;
    if (!listFilesRecursively(staging, &files, &listingError, &listingCause))
        return failure(QStringLiteral("impossible de lister le dossier %1").arg(listingError), listingCause);

    // 2. Each video moved by one rename. One that cannot move does not keep
    // the others out; the package stays, to install it once that is mended.
    QString moveError;
    SystemError moveCause;
    int unmoved = 0;
    for (const QString &file : files) {
        if (!isVideoFileName(file))
            continue;
        const QString name = lastPathComponent(file);
        if (options.skipUnderscoreVideos && name.startsWith(u'_'))
            continue;
        const QString destination = pathInLibrary(libraryFolder, name);
        // Replaces a video of the same name, on Windows too.
        if (int code = 0; !platform::replaceFile(file.toStdString(), destination.toStdString(), &code)) {
            if (unmoved++ == 0) {
                moveCause = SystemError::system(code);
                moveError = QStringLiteral("impossible de déplacer %1 vers %2 : %3")
                                .arg(file, destination, systemErrorText(code));
            }
        }
    }
    if (unmoved > 1)
        moveError += QStringLiteral(" (et %1 autres vidéos)").arg(unmoved - 1);

    // 3. The renames on disk before the package can go.
    QString error;
    SystemError cause;
    if (!syncFolder(libraryFolder, &error, &cause))
        return failure(error, cause);
    if (unmoved > 0)
        return failure(moveError, moveCause);
    // 4. No longer owed by the next update.
    if (number > 0 && !removePendingPackage(libraryFolder, number, &error, &cause))
        return failure(error, cause);
    // 5. The package, now that its videos are safe; with it, what its
    // download may have left beside it when cut between its last two steps
    // (the part renamed, its validator not yet gone).
    if (!removePackageFile(packageFile, &error, &cause))
        return failure(error, cause);
    for (const QString &left : {packageFile + QStringLiteral(".part"), packageFile + QStringLiteral(".part.validator")}) {
        int ignored = 0;
        platform::removeFile(left.toStdString(), &ignored);
    }
    // 6. What staging still holds: skipped videos, other files, folders. When
    // it cannot go, the next installation or update check tries again.
    InstallOutcome installed{InstallOutcome::Status::Installed};
    installed.skipped = extraction.skipped;
    removeStaging(staging, &installed.stagingError);
    return installed;
}

QFuture<InstallOutcome> installPackage(const QString &libraryFolder, const QString &packageFile, QObject *context,
                                       ProgressCallback progress, InstallOptions options)
{
    return QtConcurrent::run([=, report = deliverOnThreadOf(context, std::move(progress))] {
        return installPackageNow(libraryFolder, packageFile, report, options);
    });
}

} // namespace vexalo
