// The Windows branch. Every path goes to the system as UTF-16 with the
// long-path prefix, so names with accents and paths beyond MAX_PATH work
// whatever the user's code page. Errors, renames and the removal of a tree
// have files of their own (file_system_windows_*.cpp).
#include "platform/file_system.h"
#include "platform/file_system_windows_internal.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <utility>

namespace vexalo::platform {

using namespace windows;

namespace {

std::string join(const std::string &folder, const std::string &name)
{
    return folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder + name : folder + '/' + name;
}

FileIdentity identityOf(HANDLE handle)
{
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        static_assert(sizeof id.FileId.Identifier == 16);
        std::memcpy(&low, id.FileId.Identifier, 8);
        std::memcpy(&high, id.FileId.Identifier + 8, 8);
        return {id.VolumeSerialNumber, high, low};
    }
    // File systems without 128-bit ids (FAT) give the older 64-bit one.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info)) {
        return {info.dwVolumeSerialNumber, 0,
                (std::uint64_t(info.nFileIndexHigh) << 32) | std::uint64_t(info.nFileIndexLow)};
    }
    return {};
}

} // namespace

Status status(const std::string &path, bool followLinks, int *error)
{
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    OwnedHandle file(CreateFileW(systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 flags, nullptr));
    if (!file.valid()) {
        fail(error, GetLastError());
        return {};
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    FILE_STANDARD_INFO standard{};
    if (!attributesOf(file.handle, tag)
        || !GetFileInformationByHandleEx(file.handle, FileStandardInfo, &standard, sizeof standard)) {
        fail(error, GetLastError());
        return {};
    }
    Status result;
    if (!followLinks && isNameSurrogate(tag))
        result.kind = Kind::Link;
    else if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        result.kind = Kind::Folder;
    else if (tag.FileAttributes & FILE_ATTRIBUTE_DEVICE)
        result.kind = Kind::Other;
    else
        result.kind = Kind::File;
    result.size = result.kind == Kind::File ? std::uint64_t(standard.EndOfFile.QuadPart) : 0;
    result.identity = identityOf(file.handle);
    return result;
}

bool listFolder(const std::string &folder, std::vector<std::string> &names, int *error)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW((systemPath(folder) + L"\\*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE)
        return fail(error, GetLastError());
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(narrow(name.data(), name.size()));
    } while (FindNextFileW(search, &found));
    const DWORD code = GetLastError();
    FindClose(search);
    return code == ERROR_NO_MORE_FILES || fail(error, code);
}

bool readFile(const std::string &path, std::size_t maxBytes, std::string &bytes, int *error)
{
    bytes.clear();
    OwnedHandle file(CreateFileW(systemPath(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return fail(error, GetLastError());
    bytes.resize(maxBytes);
    std::size_t size = 0;
    while (size < maxBytes) {
        DWORD got = 0;
        const DWORD piece = DWORD(std::min<std::size_t>(maxBytes - size, 1u << 30));
        if (!ReadFile(file.handle, bytes.data() + size, piece, &got, nullptr)) {
            const DWORD code = GetLastError();
            bytes.clear();
            return fail(error, code);
        }
        if (got == 0)
            break;
        size += got;
    }
    bytes.resize(size);
    return true;
}

bool createFolders(const std::string &path, int *error)
{
    const std::wstring full = systemPath(path);
    // Past the prefix and the drive or share: "\\?\C:\" or "\\?\UNC\server\share\".
    std::size_t start = 0;
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        start = full.find(L'\\', 8);
        start = start == std::wstring::npos ? full.size() : full.find(L'\\', start + 1);
    } else if (full.rfind(L"\\\\?\\", 0) == 0) {
        start = 7;
    }
    for (std::size_t cut = full.find(L'\\', start);; cut = full.find(L'\\', cut + 1)) {
        const std::wstring prefix = full.substr(0, cut);
        if (!prefix.empty() && !CreateDirectoryW(prefix.c_str(), nullptr)) {
            const DWORD code = GetLastError();
            // A folder that exists can still answer "access denied" where
            // the account may not create (a share's root, C:\Users): that
            // one is there. Anywhere else the refusal is the cause, and
            // says more than the "not found" that would follow it.
            const DWORD attributes = code == ERROR_ACCESS_DENIED ? GetFileAttributesW(prefix.c_str())
                                                                 : INVALID_FILE_ATTRIBUTES;
            const bool existingFolder =
                attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
            if (code != ERROR_ALREADY_EXISTS && !existingFolder)
                return fail(error, code);
        }
        if (cut == std::wstring::npos)
            break;
    }
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return fail(error, GetLastError());
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) || fail(error, ERROR_DIRECTORY);
}

bool removeFile(const std::string &path, int *error)
{
    const std::wstring target = systemPath(path);
    DWORD code = 0;
    return retryWhileBusy([&] { return DeleteFileW(target.c_str()); }, &code) || code == ERROR_FILE_NOT_FOUND
           || code == ERROR_PATH_NOT_FOUND || fail(error, code);
}

bool volumeOf(const std::string &path, Volume &volume, int *error)
{
    // The volume's root (C:\, a mount point, \\server\share\), found from
    // the part of the path that exists.
    const std::wstring full = systemPath(path);
    std::wstring root(full.size() + 2, L'\0');
    if (!GetVolumePathNameW(full.c_str(), root.data(), DWORD(root.size())))
        return fail(error, GetLastError());
    root.resize(std::wcslen(root.c_str()));
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1))
        return fail(error, GetLastError());
    volume.fileSystem = narrow(name, std::wcslen(name));
    volume.withoutJournal = isFatFamily(volume.fileSystem);
    return true;
}

bool syncFile(const std::string &path, int *error)
{
    // FlushFileBuffers wants a handle open for writing.
    OwnedHandle file(CreateFileW(systemPath(path).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return fail(error, GetLastError());
    return FlushFileBuffers(file.handle) || fail(error, GetLastError());
}

bool touchFile(const std::string &path, int *error)
{
    // Attributes alone take no part in sharing: a handle open for writing
    // that shares only reading does not refuse this one.
    OwnedHandle file(CreateFileW(systemPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return fail(error, GetLastError());
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return SetFileTime(file.handle, nullptr, nullptr, &now) || fail(error, GetLastError());
}

bool syncFolder(const std::string &, int *)
{
    return true;
}

// File

struct File::Handle
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~Handle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

File::File() = default;
File::~File() = default;
File::File(File &&other) noexcept = default;
File &File::operator=(File &&other) noexcept = default;

File File::openForWriting(const std::string &path, bool truncate, int *error)
{
    File file;
    HANDLE handle = CreateFileW(systemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail(error, GetLastError());
        return file;
    }
    if (!truncate) {
        LARGE_INTEGER end{};
        SetFilePointerEx(handle, end, nullptr, FILE_END);
    }
    file.m_handle = std::make_unique<Handle>();
    file.m_handle->handle = handle;
    return file;
}

bool File::valid() const
{
    return m_handle && m_handle->handle != INVALID_HANDLE_VALUE;
}

bool File::write(const void *data, std::size_t size, int *error, std::size_t *written)
{
    const char *bytes = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < size) {
        const DWORD piece = DWORD(std::min<std::size_t>(size - done, 1u << 30));
        DWORD wrote = 0;
        if (!WriteFile(m_handle->handle, bytes + done, piece, &wrote, nullptr)) {
            const DWORD code = GetLastError();
            if (written)
                *written = done + wrote;
            return fail(error, code);
        }
        done += wrote;
    }
    if (written)
        *written = done;
    return true;
}

bool File::truncateTo(std::uint64_t size, int *error)
{
    LARGE_INTEGER position{};
    position.QuadPart = LONGLONG(size);
    if (!SetFilePointerEx(m_handle->handle, position, nullptr, FILE_BEGIN) || !SetEndOfFile(m_handle->handle))
        return fail(error, GetLastError());
    return true;
}

bool File::flushData(int *error)
{
    return FlushFileBuffers(m_handle->handle) || fail(error, GetLastError());
}

void File::startWriteBack(std::uint64_t, std::uint64_t) {}

bool File::close(int *error)
{
    if (!m_handle)
        return true;
    const HANDLE handle = std::exchange(m_handle->handle, INVALID_HANDLE_VALUE);
    m_handle.reset();
    return CloseHandle(handle) || fail(error, GetLastError());
}

// Folder

struct Folder::Handle
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string path;
    // Held open, without delete sharing, for as long as a folder below is.
    std::shared_ptr<Handle> parent;
    ~Handle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder &&other) noexcept = default;
Folder &Folder::operator=(Folder &&other) noexcept = default;

namespace {

// Opens a folder so that it can be neither renamed nor deleted meanwhile.
HANDLE openFolderHandle(const std::wstring &path, bool followLinks)
{
    return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

} // namespace

Folder Folder::open(const std::string &path, int *error)
{
    Folder folder;
    HANDLE handle = openFolderHandle(systemPath(path), true);
    if (handle == INVALID_HANDLE_VALUE) {
        fail(error, GetLastError());
        return folder;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!attributesOf(handle, tag) || !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(handle);
        fail(error, ERROR_DIRECTORY);
        return folder;
    }
    folder.m_handle = std::make_shared<Handle>();
    folder.m_handle->handle = handle;
    folder.m_handle->path = path;
    return folder;
}

bool Folder::valid() const
{
    return m_handle && m_handle->handle != INVALID_HANDLE_VALUE;
}

const std::string &Folder::path() const
{
    static const std::string none;
    return m_handle ? m_handle->path : none;
}

Folder Folder::child(const std::string &name, bool create, int *error) const
{
    Folder folder;
    const std::string path = join(m_handle->path, name);
    const std::wstring full = systemPath(path);
    if (create && !CreateDirectoryW(full.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        fail(error, GetLastError());
        return folder;
    }
    HANDLE handle = openFolderHandle(full, false);
    if (handle == INVALID_HANDLE_VALUE) {
        fail(error, GetLastError());
        return folder;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!attributesOf(handle, tag) || isNameSurrogate(tag) || !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const DWORD code = isNameSurrogate(tag) ? DWORD(kLinkRefused) : DWORD(ERROR_DIRECTORY);
        CloseHandle(handle);
        fail(error, code);
        return folder;
    }
    folder.m_handle = std::make_shared<Handle>();
    folder.m_handle->handle = handle;
    folder.m_handle->path = path;
    folder.m_handle->parent = m_handle;
    return folder;
}

File Folder::createFile(const std::string &name, int *error) const
{
    File file;
    const std::wstring full = systemPath(join(m_handle->path, name));
    // Whatever stands at that name goes first, a link itself and never its
    // target; the file is then made new, so nothing put there meanwhile can
    // be written through.
    DWORD code = 0;
    if (!retryWhileBusy([&] { return DeleteFileW(full.c_str()); }, &code) && code != ERROR_FILE_NOT_FOUND) {
        fail(error, code);
        return file;
    }
    HANDLE handle = CreateFileW(full.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail(error, GetLastError());
        return file;
    }
    file.m_handle = std::make_unique<File::Handle>();
    file.m_handle->handle = handle;
    return file;
}

bool Folder::rename(const std::string &from, const std::string &to, int *error) const
{
    return replaceFile(join(m_handle->path, from), join(m_handle->path, to), error);
}

bool Folder::remove(const std::string &name, int *error) const
{
    return removeFile(join(m_handle->path, name), error);
}

bool Folder::sync(int *) const
{
    return true;
}

} // namespace vexalo::platform
