// The POSIX branch: Linux, and any other Unix the program is built on.
#include "platform/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace vexalo::platform {

namespace {

bool fail(int *error, int code)
{
    if (error)
        *error = code;
    return false;
}

Kind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return Kind::File;
    if (S_ISDIR(mode))
        return Kind::Folder;
    if (S_ISLNK(mode))
        return Kind::Link;
    return Kind::Other;
}

std::string join(const std::string &folder, const std::string &name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + '/' + name;
}

bool removeBelow(int parent, const char *name, int *error)
{
    struct stat info{};
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || fail(error, errno);
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT || fail(error, errno);
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(error, errno);
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int code = errno;
        ::close(fd);
        return fail(error, code);
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    const int listed = errno;
    bool ok = listed == 0 || fail(error, listed);
    for (const std::string &child : names) {
        if (ok)
            ok = removeBelow(::dirfd(dir), child.c_str(), error);
    }
    ::closedir(dir);
    return ok && (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT || fail(error, errno));
}

} // namespace

std::string errorText(int code)
{
    // The system's codes are errno values here.
    return errnoText(code);
}

std::string libraryWriteErrorText(int code)
{
    return errorText(code);
}

bool isDiskFull(int code)
{
    return code == ENOSPC || code == EFBIG
#ifdef EDQUOT
           || code == EDQUOT
#endif
        ;
}

bool isNotFound(int code)
{
    // A component of the path that is no folder: nothing there either.
    return code == ENOENT || code == ENOTDIR;
}

bool isLinkRefused(int code)
{
    return code == ELOOP;
}

bool isIoError(int code)
{
    return code == EIO;
}

bool isNameRefused(int code)
{
    return code == ENAMETOOLONG || code == EISDIR || code == ENOTDIR || code == EEXIST || code == EINVAL
           || code == EILSEQ || isLinkRefused(code);
}

Status status(const std::string &path, bool followLinks, int *error)
{
    struct stat info{};
    const int result = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (result != 0) {
        fail(error, errno);
        return {};
    }
    return {kindOf(info.st_mode), std::uint64_t(info.st_size),
            FileIdentity{std::uint64_t(info.st_dev), 0, std::uint64_t(info.st_ino)}};
}

bool listFolder(const std::string &folder, std::vector<std::string> &names, int *error)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return fail(error, errno);
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            const int code = errno;
            ::closedir(dir);
            return code == 0 || fail(error, code);
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
}

bool readFile(const std::string &path, std::size_t maxBytes, std::string &bytes, int *error)
{
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(error, errno);
    bytes.resize(maxBytes);
    std::size_t size = 0;
    while (size < maxBytes) {
        const ssize_t got = ::read(fd, bytes.data() + size, maxBytes - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int code = errno;
            ::close(fd);
            bytes.clear();
            return fail(error, code);
        }
        if (got == 0)
            break;
        size += std::size_t(got);
    }
    ::close(fd);
    bytes.resize(size);
    return true;
}

bool createFolders(const std::string &path, int *error)
{
    for (std::size_t cut = path.find('/', 1);; cut = path.find('/', cut + 1)) {
        const std::string prefix = path.substr(0, cut);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            return fail(error, errno);
        if (cut == std::string::npos)
            break;
    }
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return fail(error, errno);
    return S_ISDIR(info.st_mode) || fail(error, ENOTDIR);
}

bool replaceFile(const std::string &from, const std::string &to, int *error)
{
    return std::rename(from.c_str(), to.c_str()) == 0 || fail(error, errno);
}

bool removeFile(const std::string &path, int *error)
{
    return ::unlink(path.c_str()) == 0 || errno == ENOENT || fail(error, errno);
}

bool removeTree(const std::string &path, int *error)
{
    return removeBelow(AT_FDCWD, path.c_str(), error);
}

namespace {

// Linux's numbers for the file systems worth naming (statfs's f_type).
std::string fileSystemName(unsigned long type)
{
    switch (type) {
    case 0xEF53: return "ext4"; // ext2, ext3 and ext4 share it
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x01021994: return "tmpfs";
    case 0x794C7630: return "overlay";
    case 0x4D44: return "vfat";
    case 0x2011BAB0: return "exfat";
    case 0x5346544E: return "ntfs";
    case 0x7366746E: return "ntfs3";
    case 0x65735546: return "fuse";
    case 0x6969: return "nfs";
    case 0xFF534D42: return "cifs";
    default: {
        char number[24];
        std::snprintf(number, sizeof number, "0x%lx", type);
        return number;
    }
    }
}

} // namespace

bool volumeOf(const std::string &path, Volume &volume, int *error)
{
    std::string place = path;
    for (;;) {
        struct statfs info{};
        if (::statfs(place.c_str(), &info) == 0) {
            volume.fileSystem = fileSystemName((unsigned long)info.f_type);
            volume.withoutJournal = isFatFamily(volume.fileSystem);
            return true;
        }
        const std::size_t cut = place.find_last_of('/');
        if (errno != ENOENT || cut == std::string::npos || place.size() <= 1)
            return fail(error, errno);
        place = cut == 0 ? std::string("/") : place.substr(0, cut);
    }
}

bool syncFile(const std::string &path, int *error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(error, errno);
    const bool synced = ::fsync(fd) == 0;
    const int code = errno;
    ::close(fd);
    return synced || fail(error, code);
}

bool touchFile(const std::string &path, int *error)
{
    // Both times to now: write permission is enough, as for writing.
    return ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0 || fail(error, errno);
}

bool syncFolder(const std::string &folder, int *error)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(error, errno);
    const bool synced = ::fsync(fd) == 0;
    const int code = errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all; that loses nothing.
    return synced || code == EINVAL || code == ENOTSUP || fail(error, code);
}

// File

struct File::Handle
{
    int fd = -1;
    ~Handle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

File::File() = default;
File::~File() = default;
File::File(File &&other) noexcept = default;
File &File::operator=(File &&other) noexcept = default;

File File::openForWriting(const std::string &path, bool truncate, int *error)
{
    File file;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND), 0644);
    if (fd < 0) {
        fail(error, errno);
        return file;
    }
    file.m_handle = std::make_unique<Handle>();
    file.m_handle->fd = fd;
    return file;
}

bool File::valid() const
{
    return m_handle && m_handle->fd >= 0;
}

bool File::write(const void *data, std::size_t size, int *error, std::size_t *written)
{
    const char *bytes = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::write(m_handle->fd, bytes + done, size - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (written)
                *written = done;
            return fail(error, errno);
        }
        done += std::size_t(got);
    }
    if (written)
        *written = done;
    return true;
}

bool File::truncateTo(std::uint64_t size, int *error)
{
    if (::ftruncate(m_handle->fd, off_t(size)) != 0)
        return fail(error, errno);
    return ::lseek(m_handle->fd, off_t(size), SEEK_SET) >= 0 || fail(error, errno);
}

bool File::flushData(int *error)
{
    return ::fdatasync(m_handle->fd) == 0 || fail(error, errno);
}

void File::startWriteBack(std::uint64_t offset, std::uint64_t length)
{
#ifdef __linux__
    ::sync_file_range(m_handle->fd, off_t(offset), off_t(length), SYNC_FILE_RANGE_WRITE);
#else
    (void)offset;
    (void)length;
#endif
}

bool File::close(int *error)
{
    if (!m_handle)
        return true;
    const int fd = std::exchange(m_handle->fd, -1);
    m_handle.reset();
    return ::close(fd) == 0 || fail(error, errno);
}

// Folder

struct Folder::Handle
{
    int fd = -1;
    std::string path;
    ~Handle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder &&other) noexcept = default;
Folder &Folder::operator=(Folder &&other) noexcept = default;

Folder Folder::open(const std::string &path, int *error)
{
    Folder folder;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail(error, errno);
        return folder;
    }
    folder.m_handle = std::make_shared<Handle>();
    folder.m_handle->fd = fd;
    folder.m_handle->path = path;
    return folder;
}

bool Folder::valid() const
{
    return m_handle && m_handle->fd >= 0;
}

const std::string &Folder::path() const
{
    static const std::string none;
    return m_handle ? m_handle->path : none;
}

Folder Folder::child(const std::string &name, bool create, int *error) const
{
    Folder folder;
    if (create && ::mkdirat(m_handle->fd, name.c_str(), 0755) != 0 && errno != EEXIST) {
        fail(error, errno);
        return folder;
    }
    const int fd = ::openat(m_handle->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // O_NOFOLLOW on a link gives ELOOP, or ENOTDIR with O_DIRECTORY on some systems.
        struct stat info{};
        const int code = errno;
        const bool link = ::fstatat(m_handle->fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                          && S_ISLNK(info.st_mode);
        fail(error, link ? ELOOP : code);
        return folder;
    }
    folder.m_handle = std::make_shared<Handle>();
    folder.m_handle->fd = fd;
    folder.m_handle->path = join(m_handle->path, name);
    return folder;
}

File Folder::createFile(const std::string &name, int *error) const
{
    File file;
    const int fd =
        ::openat(m_handle->fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail(error, errno);
        return file;
    }
    file.m_handle = std::make_unique<File::Handle>();
    file.m_handle->fd = fd;
    return file;
}

bool Folder::rename(const std::string &from, const std::string &to, int *error) const
{
    return ::renameat(m_handle->fd, from.c_str(), m_handle->fd, to.c_str()) == 0 || fail(error, errno);
}

bool Folder::remove(const std::string &name, int *error) const
{
    return ::unlinkat(m_handle->fd, name.c_str(), 0) == 0 || errno == ENOENT || fail(error, errno);
}

bool Folder::sync(int *error) const
{
    return ::fsync(m_handle->fd) == 0 || errno == EINVAL || errno == ENOTSUP || fail(error, errno);
}

} // namespace vexalo::platform
