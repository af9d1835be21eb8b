#include "publisher/file_sync.h"

#include "utils/system_error.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vexalo::publisher {

namespace {

bool syncPath(const QString &path, int flags, QString *errorText)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0) {
        *errorText = systemErrorText(errno);
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok)
        *errorText = systemErrorText(errno);
    ::close(fd);
    return ok;
}

FolderSync &folderSyncStandIn()
{
    static FolderSync standIn;
    return standIn;
}

} // namespace

bool syncFile(const QString &path, QString *errorText)
{
    return syncPath(path, O_RDONLY, errorText);
}

bool syncFolder(const QString &path, QString *errorText)
{
    if (const FolderSync &standIn = folderSyncStandIn())
        return standIn(path, errorText);
    return syncPath(path, O_RDONLY | O_DIRECTORY, errorText);
}

void setFolderSyncForTests(FolderSync sync)
{
    folderSyncStandIn() = std::move(sync);
}

} // namespace vexalo::publisher
