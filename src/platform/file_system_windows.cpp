// The Windows branch. Every path goes to the system as UTF-16 with the
// long-path prefix, so names with accents and paths beyond MAX_PATH work
// whatever the user's code page.
#include "platform/file_system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <utility>

// Not in every edition of the headers.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace vexalo::platform {

namespace {

// While an antivirus or the indexer holds a file it has just seen, a rename
// or a deletion fails for a moment: tried again this many times, this far apart.
constexpr int kBusyRetries = 10;
constexpr DWORD kBusyPauseMs = 50;

// Used for a link met where none may be followed.
constexpr int kLinkRefused = ERROR_CANT_RESOLVE_FILENAME;

bool fail(int *error, DWORD code)
{
    if (error)
        *error = int(code);
    return false;
}

std::wstring wide(const std::string &utf8)
{
    if (utf8.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), length);
    return text;
}

std::string narrow(const wchar_t *text, std::size_t size)
{
    if (size == 0)
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, int(size), nullptr, 0, nullptr, nullptr);
    std::string utf8(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, int(size), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// "C:/a/b" -> "\\?\C:\a\b", "//server/share/a" -> "\\?\UNC\server\share\a".
// The prefix lifts the MAX_PATH limit and stops the system from rewriting
// the name (a trailing dot or space, "." and ".." components): the program
// only ever hands over paths it made itself, absolute and without those.
std::wstring systemPath(const std::string &utf8)
{
    std::wstring path = wide(utf8);
    for (wchar_t &c : path) {
        if (c == L'/')
            c = L'\\';
    }
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return path;
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\')
        return L"\\\\?\\" + path;
    if (path.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + path.substr(2);
    return path; // relative: left to the system
}

std::string join(const std::string &folder, const std::string &name)
{
    return folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder + name : folder + '/' + name;
}

// Tries an operation again while another program briefly holds the file.
template<typename Operation>
bool retryWhileBusy(Operation operation, DWORD *code)
{
    for (int attempt = 0;; ++attempt) {
        if (operation())
            return true;
        *code = GetLastError();
        const bool busy = *code == ERROR_SHARING_VIOLATION || *code == ERROR_LOCK_VIOLATION
                          || *code == ERROR_ACCESS_DENIED;
        if (!busy || attempt == kBusyRetries)
            return false;
        Sleep(kBusyPauseMs);
    }
}

struct OwnedHandle
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE h) : handle(h) {}
    ~OwnedHandle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    OwnedHandle(const OwnedHandle &) = delete;
    OwnedHandle &operator=(const OwnedHandle &) = delete;
    bool valid() const { return handle != INVALID_HANDLE_VALUE; }
};

// Attributes and reparse tag of an open handle.
bool attributesOf(HANDLE handle, FILE_ATTRIBUTE_TAG_INFO &info)
{
    return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) != 0;
}

// A reparse point that stands for another name: a symbolic link, a junction.
bool isNameSurrogate(const FILE_ATTRIBUTE_TAG_INFO &info)
{
    return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(info.ReparseTag);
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

bool removeTreeBelow(const std::wstring &path, int *error)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || fail(error, code);
    }
    DWORD code = 0;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // A file, or a link to a folder: the entry itself goes, never its target.
        if (attributes & FILE_ATTRIBUTE_READONLY)
            SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
        const bool folderLink = attributes & FILE_ATTRIBUTE_DIRECTORY;
        return retryWhileBusy([&] { return folderLink ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str()); },
                              &code)
               || code == ERROR_FILE_NOT_FOUND || fail(error, code);
    }
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return fail(error, GetLastError());
    std::vector<std::wstring> names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES)
        return fail(error, code);
    for (const std::wstring &name : names) {
        if (!removeTreeBelow(path + L"\\" + name, error))
            return false;
    }
    return retryWhileBusy([&] { return RemoveDirectoryW(path.c_str()); }, &code) || code == ERROR_FILE_NOT_FOUND
           || fail(error, code);
}

} // namespace

std::string errorText(int code)
{
    switch (DWORD(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "fichier ou dossier introuvable";
    case ERROR_ACCESS_DENIED: return "accès refusé";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "plus de place sur le disque";
    case ERROR_DISK_QUOTA_EXCEEDED: return "quota de disque dépassé";
    case ERROR_FILE_TOO_LARGE: return "fichier trop volumineux";
    case ERROR_WRITE_PROTECT: return "disque en lecture seule";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "fichier ou dossier occupé par un autre programme";
    case ERROR_CANT_RESOLVE_FILENAME: return "le chemin passe par un lien";
    case ERROR_DIRECTORY: return "un élément du chemin n'est pas un dossier";
    case ERROR_FILENAME_EXCED_RANGE: return "nom de fichier trop long";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "le fichier existe déjà";
    case ERROR_DIR_NOT_EMPTY: return "le dossier n'est pas vide";
    case ERROR_INVALID_NAME: return "nom de fichier refusé par Windows";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "mémoire insuffisante";
    case ERROR_NOT_SAME_DEVICE: return "déplacement impossible d'un disque à un autre";
    case ERROR_CRC:
    case ERROR_IO_DEVICE: return "erreur d'entrée-sortie du disque";
    default: break;
    }
    // The system's own text, in French where Windows has it.
    wchar_t *text = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = FormatMessageW(flags, nullptr, DWORD(code), MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH),
                                  reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    if (length == 0)
        return "erreur système n° " + std::to_string(code);
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L'.'))
        --length;
    std::string message = narrow(text, length);
    LocalFree(text);
    return message;
}

bool isDiskFull(int code)
{
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == ERROR_DISK_QUOTA_EXCEEDED
           || code == ERROR_FILE_TOO_LARGE;
}

bool isNotFound(int code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool isLinkRefused(int code)
{
    return code == kLinkRefused;
}

bool isIoError(int code)
{
    return code == ERROR_CRC || code == ERROR_SEEK || code == ERROR_SECTOR_NOT_FOUND || code == ERROR_WRITE_FAULT
           || code == ERROR_READ_FAULT || code == ERROR_GEN_FAILURE || code == ERROR_IO_DEVICE
           || code == ERROR_NOT_READY;
}

bool isNameRefused(int code)
{
    // ERROR_DIRECTORY: a file stands where a folder of the path must be.
    return code == ERROR_INVALID_NAME || code == ERROR_FILENAME_EXCED_RANGE || code == ERROR_BAD_PATHNAME
           || code == ERROR_DIRECTORY || code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
           || isLinkRefused(code);
}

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
            if (code != ERROR_ALREADY_EXISTS && code != ERROR_ACCESS_DENIED)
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

bool replaceFile(const std::string &from, const std::string &to, int *error)
{
    const std::wstring source = systemPath(from);
    const std::wstring target = systemPath(to);
    DWORD code = 0;
    return retryWhileBusy(
               [&] {
                   return MoveFileExW(source.c_str(), target.c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
               },
               &code)
           || fail(error, code);
}

bool removeFile(const std::string &path, int *error)
{
    const std::wstring target = systemPath(path);
    DWORD code = 0;
    return retryWhileBusy([&] { return DeleteFileW(target.c_str()); }, &code) || code == ERROR_FILE_NOT_FOUND
           || code == ERROR_PATH_NOT_FOUND || fail(error, code);
}

bool removeTree(const std::string &path, int *error)
{
    return removeTreeBelow(systemPath(path), error);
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
