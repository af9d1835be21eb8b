#pragma once

// The operating system's file calls, in one place. The library's extraction,
// listing and installation, the download of packages and the publisher use
// only these. The interface knows nothing of Qt, so that the same code is
// built and tested for Windows (mingw-w64, run under Wine) on a machine that
// has no Qt for Windows.
//
// Paths are UTF-8 on every system; the Windows branch turns them into UTF-16
// (made absolute and normalised, with the long-path prefix), never into the
// local code page. Failures come back as false with the system's code in
// *error: errno on POSIX, GetLastError() on Windows; errorText() reads either
// in French.
//
// Each error is read in its own domain: the system's codes with
// errorText(int), the C library's errno values with errnoText() (the same
// thing on POSIX, another numbering on Windows, where libzip and the C++
// library report errno values), and a std::error_code by its category.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace vexalo::platform {

// The system's text for one of its error codes (see above), in French for
// the usual ones (UTF-8).
std::string errorText(int code);
// The text of a C library errno value, in French for the usual ones.
std::string errnoText(int code);
// The text of a C++ library error in its own domain: generic_category() is
// errno, system_category() the system's code (GetLastError() on Windows).
std::string errorText(const std::error_code &code);
// The text for a failure to write in the library folder, under Documents:
// errorText(), except that on Windows a refusal that the system's protection
// may be behind (Controlled Folder Access answers "access denied", an
// antivirus "virus detected") says so, and how to allow the program.
std::string libraryWriteErrorText(int code);
// The disk, or the user's quota, is full.
bool isDiskFull(int code);
// Nothing is at that path (the path itself, or a folder on the way, is missing).
bool isNotFound(int code);
// A link (or, on Windows, a junction or other name-surrogate reparse point)
// stood where a folder or file was to be opened without following links.
bool isLinkRefused(int code);
// The disk could not read or write (a failing disk, a USB disk pulled out).
bool isIoError(int code);
// This system cannot make that name there: too long, not a name it allows,
// or a file where a folder must be (or a folder where a file must be), or a
// link in the way (isLinkRefused).
bool isNameRefused(int code);

// What identifies a file on its volume, whatever name leads to it:
// (st_dev, st_ino) on POSIX, the volume serial number and the 128-bit file
// id on Windows, where the C library's st_ino is always 0.
struct FileIdentity
{
    std::uint64_t volume = 0;
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const FileIdentity &) const = default;
};

enum class Kind { Missing, File, Folder, Link, Other };

struct Status
{
    Kind kind = Kind::Missing;
    std::uint64_t size = 0;
    FileIdentity identity;
};

// What is at path. With followLinks, a link stands for its target (and a
// dangling link is Missing, with a "not found" error); without, a link is
// Kind::Link. Missing comes with the reason in *error.
Status status(const std::string &path, bool followLinks, int *error);

// The names in folder ("." and ".." left out), in the order the system lists them.
bool listFolder(const std::string &folder, std::vector<std::string> &names, int *error);

// Reads at most maxBytes of the file at path into bytes.
bool readFile(const std::string &path, std::size_t maxBytes, std::string &bytes, int *error);

// Creates path and every missing folder above it.
bool createFolders(const std::string &path, int *error);

// Renames the file from to to, replacing a file already at to: rename() on
// POSIX. On Windows, a rename by handle with POSIX semantics (which replaces
// a file still open for reading, such as a video an engine is closing),
// falling back to MoveFileExW where Windows or the file system lacks it;
// tried again a few times, briefly, while another program (an antivirus, an
// indexer) holds one of the files; and the renamed file flushed, since its
// record holds its name (a folder cannot be flushed there).
bool replaceFile(const std::string &from, const std::string &to, int *error);

// Deletes a file (a link itself, never its target). A file already gone counts as deleted.
bool removeFile(const std::string &path, int *error);

// Deletes a folder and everything below it, without ever following a link
// out of it. A folder already gone counts as deleted. Each entry is reached
// from its folder's open handle (openat; on Windows a relative open that does
// not follow reparse points) and deleted by that handle, so a folder swapped
// for a link meanwhile is never entered. On Windows only name surrogates
// (junctions, symbolic links) count as links: other reparse points, such as
// OneDrive's folders, are folders like any other. Read-only files go too.
bool removeTree(const std::string &path, int *error);

// What holds a path: the file system of its volume. A FAT32 or exFAT volume
// (a USB disk, a memory card) keeps no journal: a rename caught by a power
// cut may be lost, or leave a damaged folder, however the program flushes.
struct Volume
{
    std::string fileSystem; // "NTFS", "exFAT", "ext4"…; a number when unknown (POSIX)
    bool withoutJournal = false;
};
// The volume of path, or of the nearest folder above it that exists.
bool volumeOf(const std::string &path, Volume &volume, int *error);
// Whether a file system of that name is of the FAT family (FAT12 to FAT32, exFAT).
bool isFatFamily(const std::string &fileSystem);

// Puts a whole file's data on disk, by its path.
bool syncFile(const std::string &path, int *error);

// Sets an existing file's modification time to now, writing nothing in it.
// Works while another handle holds the file open for writing without
// sharing writes (as a lock file's owner holds it on Windows): only the
// file's attributes are opened.
bool touchFile(const std::string &path, int *error);

// Puts on disk the creations, renames and deletions made in folder so far.
// Windows keeps no such state apart from the files: nothing to do there.
bool syncFolder(const std::string &folder, int *error);

// A file open for writing.
class File
{
public:
    File();
    ~File();
    File(File &&other) noexcept;
    File &operator=(File &&other) noexcept;
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // Opens an existing file, or creates it, to write from its end (append)
    // or afresh (truncate). Links are followed: for files the program names itself.
    static File openForWriting(const std::string &path, bool truncate, int *error);

    bool valid() const;
    // Writes all of data. On failure, the bytes that reached the file stay
    // there, and *written (when given) says how many of data's did.
    bool write(const void *data, std::size_t size, int *error, std::size_t *written = nullptr);
    // Cuts the file to size bytes and writes on from there.
    bool truncateTo(std::uint64_t size, int *error);
    // Puts the data on disk: fdatasync, or FlushFileBuffers.
    bool flushData(int *error);
    // Asks the system to start writing this range to disk now (Linux); a
    // hint that does nothing elsewhere.
    void startWriteBack(std::uint64_t offset, std::uint64_t length);
    bool close(int *error);

private:
    friend class Folder;
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};

// A folder open for work below it. Nothing below it is ever reached through
// a link: each folder is opened without following one (O_NOFOLLOW; on
// Windows FILE_FLAG_OPEN_REPARSE_POINT, and a name-surrogate reparse point
// is refused), and on Windows each folder of the chain stays open without
// delete sharing, so that none of them can be renamed or replaced by a link
// while the work goes on.
class Folder
{
public:
    Folder();
    ~Folder();
    Folder(Folder &&other) noexcept;
    Folder &operator=(Folder &&other) noexcept;
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    // The folder at path, which the program chose itself.
    static Folder open(const std::string &path, int *error);

    bool valid() const;
    const std::string &path() const;

    // The folder name below this one, created when missing.
    Folder child(const std::string &name, bool create, int *error) const;
    // A new, empty file name in this folder: an existing file of that name is
    // emptied (POSIX) or replaced (Windows); a link of that name is refused
    // (POSIX) or replaced by the file (Windows) — its target is never written.
    File createFile(const std::string &name, int *error) const;
    // Renames within this folder, replacing.
    bool rename(const std::string &from, const std::string &to, int *error) const;
    bool remove(const std::string &name, int *error) const;
    bool sync(int *error) const;

private:
    struct Handle;
    std::shared_ptr<Handle> m_handle;
};

} // namespace vexalo::platform
