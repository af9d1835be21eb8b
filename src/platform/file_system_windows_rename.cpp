// Renames that replace, on Windows: by handle where the system can, and each
// renamed file flushed.
#include "platform/file_system.h"
#include "platform/file_system_windows_internal.h"

#include <cstring>
#include <vector>

namespace vexalo::platform {

using namespace windows;

namespace {

// Renames the open file to target (a path in the system's form), replacing.
// With POSIX semantics (Windows 10 1709 and later, on NTFS) a target still
// open for reading with delete sharing (an engine closing a video, the
// loudness meter) is replaced at once, where MoveFileExW fails.
bool renameOpenFile(HANDLE file, const std::wstring &source, const std::wstring &target)
{
    const std::wstring name = kernelPath(target);
    const std::size_t nameBytes = name.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto *rename = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = DWORD(nameBytes);
    std::memcpy(rename->FileName, name.data(), nameBytes);
    if (SetFileInformationByHandle(file, kFileRenameInfoEx, rename, DWORD(buffer.size())))
        return true;
    const DWORD code = GetLastError();
    if (!isUnsupported(code)) {
        SetLastError(code);
        return false;
    }
    // An older Windows, or a file system without POSIX renames (FAT).
    // WRITE_THROUGH only matters to a move made as a copy and a deletion.
    return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

} // namespace

bool replaceFile(const std::string &from, const std::string &to, int *error)
{
    const std::wstring source = systemPath(from);
    const std::wstring target = systemPath(to);
    DWORD code = 0;
    // Delete access for the rename, write access for the flush; every
    // sharing, so that a reader of the file (an antivirus) does not stop it.
    OwnedHandle file;
    const bool opened = retryWhileBusy(
        [&] {
            file.reset(CreateFileW(source.c_str(), DELETE | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            return file.valid();
        },
        &code);
    if (!opened)
        return fail(error, code);
    if (!retryWhileBusy([&] { return renameOpenFile(file.handle, source, target); }, &code))
        return fail(error, code);
    // A rename within a volume is only in NTFS's log until the log is
    // written; the file's record holds its name, and flushing the file
    // writes it. A folder cannot be flushed.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (attributesOf(file.handle, tag) && (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    return FlushFileBuffers(file.handle) || fail(error, GetLastError());
}

} // namespace vexalo::platform
