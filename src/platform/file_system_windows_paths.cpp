// Paths and names of the Windows branch: UTF-8 in the program, UTF-16 for
// the system, never the local code page.
#include "platform/file_system_windows_internal.h"

#include <string_view>

namespace vexalo::platform::windows {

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

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";

bool startsWith(const std::wstring &text, std::wstring_view start)
{
    return text.compare(0, start.size(), start) == 0;
}

// GetFullPathNameW has no MAX_PATH limit in its UTF-16 form; on failure the
// path is left as it was.
std::wstring fullPath(const std::wstring &path)
{
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return path;
    full.resize(length);
    return full;
}

} // namespace

std::wstring systemPath(const std::string &utf8)
{
    std::wstring path = wide(utf8);
    for (wchar_t &c : path) {
        if (c == L'/')
            c = L'\\';
    }
    if (path.empty() || startsWith(path, kLongPrefix))
        return path;
    // A home of "D:\" gives "D:\/Documents": the system refuses a doubled
    // separator past the prefix, so the path is normalised first. (That
    // also drops a trailing dot or space from a name; the program never
    // makes such names, and refuses them in archives.)
    path = fullPath(path);
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\')
        return std::wstring(kLongPrefix) + path;
    if (startsWith(path, L"\\\\.\\") || startsWith(path, kLongPrefix))
        return path; // a device, or a path already in the system's form
    if (startsWith(path, L"\\\\"))
        return std::wstring(kLongPrefix) + L"UNC\\" + path.substr(2);
    return path;
}

std::wstring kernelPath(const std::wstring &systemPath)
{
    if (startsWith(systemPath, kLongPrefix))
        return L"\\??\\" + systemPath.substr(kLongPrefix.size());
    return systemPath;
}

} // namespace vexalo::platform::windows
