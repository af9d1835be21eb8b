#include "library/folder_manager.h"

#include "platform/file_system.h"

#include "library/folder_listing.h"
#include "library/library_folder.h"
#include "utils/system_error.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>

namespace vexalo {

namespace {

void writeMissingFolderLine(const QString &folderPath)
{
    // Goes to standard output, as the player's other diagnostic lines.
    const QByteArray line = "Le dossier n'existe pas : \\" + folderPath.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

bool isListedVideo(const QString &path)
{
    return isVideoFileName(path) && !path.contains(QLatin1String("__tmp_extract__"))
        && !path.contains(QLatin1String(".DS_Store"));
}

} // namespace

QString FolderManager::titleFromFileName(QString fileName)
{
    return fileName.remove(QStringLiteral(".mp4"), kFileNameCase);
}

ScanResult FolderManager::scanFolder(const QString &folderPath)
{
    ScanResult result;
    switch (entryKind(folderPath)) {
    case EntryKind::Folder:
        break;
    case EntryKind::Missing:
        if (const int code = lastEntryKindError(); !platform::isNotFound(code)) {
            result.error = systemErrorText(code);
            return result;
        }
        writeMissingFolderLine(folderPath);
        return result;
    default:
        writeMissingFolderLine(folderPath);
        return result;
    }

    QList<SongEntry> entries;
    QString listingError;
    const bool listed = forEachFolderEntry(folderPath, [&](const QString &name) {
        const QString path = pathInLibrary(folderPath, name);
        if (isListedVideo(path))
            entries.append(SongEntry{titleFromFileName(name), QString::number(fileSize(path))});
    }, &listingError);
    if (!listed) {
        result.error = listingError;
        return result;
    }
    result.songs = SongList(std::move(entries));
    return result;
}

QFuture<bool> FolderManager::extractZipFileOnly(const QString &packageFile, const QString &targetFolder,
                                                QObject *context, ProgressCallback progress)
{
    return QtConcurrent::run([=, report = deliverOnThreadOf(context, std::move(progress))] {
        return extractArchive(packageFile, targetFolder, report);
    });
}

QFuture<ScanResult> FolderManager::getSongsFromFolder()
{
    const auto folder = libraryFolderPath();
    if (!folder) {
        ScanResult noHome;
        noHome.error = QStringLiteral("aucun dossier personnel n'est défini (ni USERPROFILE ni HOME)");
        return QtFuture::makeReadyFuture(noHome);
    }
    return QtConcurrent::run(&FolderManager::scanFolder, *folder);
}

} // namespace vexalo
