/*
 * Passes requests to flush a file or a folder to the platform layer and turns its error code into
 * text; a replaceable function can take over the folder flush alone.
 */
#include "publisher/file_sync.h"

#include "platform/file_system.h"
#include "utils/system_error.h"

namespace vexalo::publisher {

namespace {

FolderSync &folderSyncStandIn()
{
    static FolderSync standIn;
    return standIn;
}

} // namespace

bool syncFile(const QString &path, QString *errorText)
{
    int code = 0;
    if (platform::syncFile(path.toStdString(), &code))
        return true;
    *errorText = systemErrorText(code);
    return false;
}

bool syncFolder(const QString &path, QString *errorText)
{
    // An empty std::function tests false, so the platform is called unless setFolderSyncForTests
    // has installed something.
    if (const FolderSync &standIn = folderSyncStandIn())
        return standIn(path, errorText);
    int code = 0;
    if (platform::syncFolder(path.toStdString(), &code))
        return true;
    *errorText = systemErrorText(code);
    return false;
}

void setFolderSyncForTests(FolderSync sync)
{
    folderSyncStandIn() = std::move(sync);
}

} // namespace vexalo::publisher
