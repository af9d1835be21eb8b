/*
 * Turns a folder's ".mp4" files into a list of titles and sizes, and starts archive extraction on
 * a worker thread. getSongsFromFolder finds the library folder and hands it to scanFolder on a
 * worker; scanFolder itself blocks its caller. Its result carries songs or an error text, while an
 * absent folder gives neither, just a line on standard output.
 */
#include "utils/folder_manager.h"

#include "utils/library_folder.h"
#include "utils/system_error.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace vexalo {

namespace {

void writeMissingFolderLine(const QString &folderPath)
{
    // Goes to standard output, as the player's other diagnostic lines.
    const QByteArray line = "Le dossier n'existe pas : \\" + folderPath.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// The tests are case-sensitive and look at the whole path: "a.MP4" is left out, and so is every
// file of a folder whose own path contains "__tmp_extract__".
bool isListedVideo(const QByteArray &path)
{
    return path.endsWith(".mp4") && !path.contains("__tmp_extract__") && !path.contains(".DS_Store");
}

} // namespace

QString FolderManager::titleFromFileName(QString fileName)
{
    return fileName.remove(QStringLiteral(".mp4"));
}

ScanResult FolderManager::scanFolder(const QString &folderPath)
{
    ScanResult result;
    const QByteArray folder = QFile::encodeName(folderPath);

    struct stat folderStat{};
    if (::stat(folder.constData(), &folderStat) != 0) {
        // ENOENT and ENOTDIR mean that there is no such folder, which gives an empty list and not
        // an error.
        if (errno != ENOENT && errno != ENOTDIR) {
            result.error = systemErrorText(errno);
            return result;
        }
        writeMissingFolderLine(folderPath);
        return result;
    }
    if (!S_ISDIR(folderStat.st_mode)) {
        writeMissingFolderLine(folderPath);
        return result;
    }

    DIR *dir = ::opendir(folder.constData());
    if (!dir) {
        result.error = systemErrorText(errno);
        return result;
    }

    QList<SongEntry> entries;
    QByteArray path = folder + '/';
    // One buffer serves every entry: it is cut back to this length, then the next name is
    // appended. For the folder "/v" the prefix "/v/" is 3 bytes long.
    const qsizetype prefixLength = path.size();
    for (;;) {
        // readdir returns null both at the end and on failure, and only a failure sets errno, so
        // it must be zeroed before each call.
        errno = 0;
        const dirent *item = ::readdir(dir);
        if (!item) {
            if (errno != 0) {
                result.error = systemErrorText(errno);
                ::closedir(dir);
                return result;
            }
            break;
        }
        const char *name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        path.truncate(prefixLength);
        path.append(name);
        if (!isListedVideo(path))
            continue;

        struct stat fileStat{};
        // A file that stat cannot examine, such as a dangling link, stays in the list with the
        // size "-1".
        const qint64 size = ::stat(path.constData(), &fileStat) == 0 ? qint64(fileStat.st_size) : -1;
        entries.append(SongEntry{titleFromFileName(QFile::decodeName(name)), QString::number(size)});
    }
    ::closedir(dir);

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
