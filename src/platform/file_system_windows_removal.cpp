// Deleting a folder with everything below it, on Windows: each entry opened
// from its folder's handle without following a reparse point, listed by
// handle, and deleted by handle, as the POSIX branch does with openat.
#include "platform/file_system.h"
#include "platform/file_system_windows_internal.h"

#include <winternl.h>

#include <cstdint>
#include <vector>

namespace vexalo::platform {

using namespace windows;

namespace {

constexpr ACCESS_MASK kEntryAccess = DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES
                                     | SYNCHRONIZE;
constexpr ULONG kEveryShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The entry name in the folder open as parent, itself and never what a
// reparse point stands for. GetLastError() tells a failure.
HANDLE openBelow(HANDLE parent, const std::wstring &name)
{
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t *>(name.c_str());
    text.Length = USHORT(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE handle = nullptr;
    const NTSTATUS result =
        NtCreateFile(&handle, kEntryAccess, &attributes, &status, nullptr, 0, kEveryShare, FILE_OPEN,
                     FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr,
                     0);
    if (result < 0) {
        SetLastError(RtlNtStatusToDosError(result));
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

HANDLE openTop(const std::wstring &path)
{
    return CreateFileW(path.c_str(), kEntryAccess, kEveryShare, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The names in the folder open as folder, "." and ".." left out.
bool namesIn(HANDLE folder, std::vector<std::wstring> &names, DWORD *code)
{
    // 64 KiB, aligned as the entries' 64-bit fields want.
    std::vector<std::uint64_t> buffer(8192);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), DWORD(buffer.size() * sizeof buffer[0]))) {
            *code = GetLastError();
            return *code == ERROR_NO_MORE_FILES;
        }
        kind = FileIdBothDirectoryInfo;
        const auto *bytes = reinterpret_cast<const unsigned char *>(buffer.data());
        for (std::size_t offset = 0;;) {
            const auto *entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(bytes + offset);
            const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..")
                names.push_back(name);
            if (entry->NextEntryOffset == 0)
                break;
            offset += entry->NextEntryOffset;
        }
    }
}

// Deletes the open entry. The name goes at once with POSIX semantics (where
// NTFS has them), even while another program still holds the file;
// otherwise when the last handle closes. GetLastError() tells a failure.
bool deleteOpenEntry(HANDLE entry, DWORD attributes)
{
    FILE_DISPOSITION_INFO_EX posix{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS
                                   | FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
    if (SetFileInformationByHandle(entry, kFileDispositionInfoEx, &posix, sizeof posix))
        return true;
    if (const DWORD code = GetLastError(); !isUnsupported(code)) {
        SetLastError(code);
        return false;
    }
    // An older Windows, or FAT: a read-only file cannot be deleted as it is.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        constexpr DWORD kSettable = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE
                                    | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        FILE_BASIC_INFO basic{}; // times left at 0: unchanged
        basic.FileAttributes = (attributes & kSettable) ? (attributes & kSettable) : FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic))
            return false;
    }
    FILE_DISPOSITION_INFO classic{TRUE};
    return SetFileInformationByHandle(entry, FileDispositionInfo, &classic, sizeof classic) != 0;
}

bool isGone(DWORD code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Deletes name below parent (or the path name, when parent is null) with
// everything below it.
bool removeEntry(HANDLE parent, const std::wstring &name, int *error)
{
    DWORD code = 0;
    OwnedHandle entry;
    const bool opened = retryWhileBusy(
        [&] {
            entry.reset(parent ? openBelow(parent, name) : openTop(name));
            return entry.valid();
        },
        &code);
    if (!opened)
        return isGone(code) || fail(error, code);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!attributesOf(entry.handle, tag))
        return fail(error, GetLastError());
    // A link goes itself; a folder (OneDrive's among them) with what it holds.
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !isNameSurrogate(tag)) {
        std::vector<std::wstring> names;
        if (!namesIn(entry.handle, names, &code))
            return fail(error, code);
        for (const std::wstring &child : names) {
            if (!removeEntry(entry.handle, child, error))
                return false;
        }
    }
    return retryWhileBusy([&] { return deleteOpenEntry(entry.handle, tag.FileAttributes); }, &code)
           || isGone(code) || fail(error, code);
}

} // namespace

bool removeTree(const std::string &path, int *error)
{
    return removeEntry(nullptr, systemPath(path), error);
}

} // namespace vexalo::platform
