#pragma once

// What the files of the Windows branch share: paths in the system's form,
// owned handles, the retries while another program holds a file, and the
// reparse points that count as links.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// An antivirus's refusals; not in every edition of the headers.
#ifndef ERROR_VIRUS_INFECTED
#define ERROR_VIRUS_INFECTED 225L
#endif
#ifndef ERROR_VIRUS_DELETED
#define ERROR_VIRUS_DELETED 226L
#endif

#include <initializer_list>
#include <string>

namespace vexalo::platform::windows {

// Newer than some editions of the headers (mingw-w64 10 leaves these two
// out), with the numbers Windows gives them.
inline constexpr auto kFileDispositionInfoEx = FILE_INFO_BY_HANDLE_CLASS(21);
inline constexpr auto kFileRenameInfoEx = FILE_INFO_BY_HANDLE_CLASS(22);

// Used for a link met where none may be followed.
inline constexpr DWORD kLinkRefused = ERROR_CANT_RESOLVE_FILENAME;

inline bool fail(int *error, DWORD code)
{
    if (error)
        *error = int(code);
    return false;
}

std::wstring wide(const std::string &utf8);
std::string narrow(const wchar_t *text, std::size_t size);

// A path the program made ("C:/a/b", "D:\/Documents", "//server/share/a") as
// the system takes it: absolute and normalised (GetFullPathNameW: separators,
// doubled ones, "." and ".."), then with the long-path prefix ("\\?\C:\a\b",
// "\\?\UNC\server\share\a"), which lifts the MAX_PATH limit and which
// nothing past it may carry doubled separators or dot components.
std::wstring systemPath(const std::string &utf8);
// The same path in the kernel's namespace ("\??\C:\a\b"), as a rename by
// handle takes it.
std::wstring kernelPath(const std::wstring &systemPath);

struct OwnedHandle
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE h) : handle(h) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(const OwnedHandle &) = delete;
    OwnedHandle &operator=(const OwnedHandle &) = delete;
    bool valid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    void reset(HANDLE h = INVALID_HANDLE_VALUE)
    {
        if (valid())
            CloseHandle(handle);
        handle = h;
    }
};

// While an antivirus or the indexer holds a file it has just seen, an open,
// a rename or a deletion fails for a moment: tried again this many times,
// this far apart.
inline constexpr int kBusyRetries = 10;
inline constexpr DWORD kBusyPauseMs = 50;

// Runs operation (true on success, GetLastError() set on failure) again while
// another program briefly holds the file; *code is the last failure's.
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

// Attributes and reparse tag of an open handle.
inline bool attributesOf(HANDLE handle, FILE_ATTRIBUTE_TAG_INFO &info)
{
    return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) != 0;
}

// A reparse point that stands for another name: a symbolic link, a junction.
// Others (OneDrive's placeholders, deduplicated files) are what they hold.
inline bool isNameSurrogate(const FILE_ATTRIBUTE_TAG_INFO &info)
{
    return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(info.ReparseTag);
}

// A call by handle that Windows or the file system does not know, or not
// with these flags (Windows before 10, FAT): the older way is the one left.
inline bool isUnsupported(DWORD code)
{
    return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION
           || code == ERROR_CALL_NOT_IMPLEMENTED;
}

// The system's own text for code, in the first of languages that has one;
// empty when none has.
std::string systemMessage(DWORD code, std::initializer_list<LANGID> languages);

} // namespace vexalo::platform::windows
