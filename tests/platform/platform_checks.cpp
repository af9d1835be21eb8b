// The operating system's file calls, checked on the system they run on: built
// natively on Linux, and with mingw-w64 for Windows, run there under Wine.
// No Qt and no test framework, so that it builds anywhere the calls do.
#include "platform/file_system.h"
#include "platform/heap_trim.h"
#include "platform/process_memory.h"
#include "platform/quit_requests.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include "platform/file_system_windows_internal.h"
#include <winioctl.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
// glibc's own heap, not one a sanitizer put in its place (where the tuning
// and the heap's figures mean nothing).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXALO_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VEXALO_SANITIZER_HEAP 1
#endif
#if defined(__GLIBC__) && !defined(VEXALO_SANITIZER_HEAP)
#define VEXALO_GLIBC_HEAP 1
#include <malloc.h>
#endif

namespace fs = vexalo::platform;

namespace {

int failures = 0;
// Why the check under way could not run here; empty while it runs.
std::string skipReason;

void skip(const std::string &why)
{
    skipReason = why;
}

#define CHECK(condition)                                                                                       \
    do {                                                                                                       \
        if (!(condition)) {                                                                                    \
            std::printf("    failed at line %d: %s\n", __LINE__, #condition);                                 \
            ++failures;                                                                                        \
            return;                                                                                            \
        }                                                                                                      \
    } while (false)

#ifdef _WIN32
std::wstring wide(const std::string &utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), length);
    return text;
}
std::wstring longPath(const std::string &utf8)
{
    std::wstring path = wide(utf8);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return L"\\\\?\\" + path;
}
#endif

std::string temporaryRoot()
{
#ifdef _WIN32
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    std::string path(std::size_t(WideCharToMultiByte(CP_UTF8, 0, buffer, int(length), nullptr, 0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer, int(length), path.data(), int(path.size()), nullptr, nullptr);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path.back() == '/' ? path.substr(0, path.size() - 1) : path;
#else
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
#endif
}

std::string readWhole(const std::string &path)
{
#ifdef _WIN32
    FILE *file = _wfopen(longPath(path).c_str(), L"rb");
#else
    FILE *file = std::fopen(path.c_str(), "rb");
#endif
    if (!file)
        return "<missing>";
    std::string content;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        content.append(buffer, got);
    std::fclose(file);
    return content;
}

bool writeWhole(const std::string &path, const std::string &content)
{
    int error = 0;
    fs::File file = fs::File::openForWriting(path, true, &error);
    return file.valid() && file.write(content.data(), content.size(), &error) && file.flushData(&error)
           && file.close(&error);
}

// A link at link to target (a folder when folder); false where the system
// or this account cannot make one.
bool makeLink(const std::string &target, const std::string &link, bool folder)
{
#ifdef _WIN32
    const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2 /* allow unprivileged */;
    return CreateSymbolicLinkW(longPath(link).c_str(), longPath(target).c_str(), flags) != 0;
#else
    (void)folder;
    return ::symlink(target.c_str(), link.c_str()) == 0;
#endif
}

#ifdef _WIN32
// A junction at link to the folder target, as the system makes them for
// mount points; false where the file system or Wine cannot.
bool makeJunction(const std::string &target, const std::string &link)
{
    if (!CreateDirectoryW(longPath(link).c_str(), nullptr))
        return false;
    fs::windows::OwnedHandle folder(CreateFileW(longPath(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder.valid())
        return false;
    std::wstring printed = wide(target);
    std::replace(printed.begin(), printed.end(), L'/', L'\\');
    const std::wstring substitute = L"\\??\\" + printed;
    // REPARSE_DATA_BUFFER's mount point form: tag, sizes, then both names.
    std::vector<unsigned char> buffer(8 + 8 + (substitute.size() + printed.size() + 2) * sizeof(wchar_t));
    auto put16 = [&](std::size_t at, std::size_t value) {
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(buffer.data() + at, &v, 2);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    put16(4, buffer.size() - 8);
    put16(8, 0);
    put16(10, substitute.size() * sizeof(wchar_t));
    put16(12, (substitute.size() + 1) * sizeof(wchar_t));
    put16(14, printed.size() * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16, substitute.data(), substitute.size() * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), printed.data(),
                printed.size() * sizeof(wchar_t));
    DWORD returned = 0;
    if (DeviceIoControl(folder.handle, FSCTL_SET_REPARSE_POINT, buffer.data(), DWORD(buffer.size()), nullptr, 0,
                        &returned, nullptr))
        return true;
    folder.reset();
    RemoveDirectoryW(longPath(link).c_str());
    return false;
}
#endif

// A link to the folder target that the system sees as one: a junction, else
// a symbolic link, on Windows. False where none can be made.
bool makeFolderLink(const std::string &target, const std::string &link)
{
#ifdef _WIN32
    if (makeJunction(target, link))
        return true;
#endif
    int error = 0;
    if (!makeLink(target, link, true))
        return false;
    if (fs::status(link, false, &error).kind == fs::Kind::Link)
        return true;
    // Wine makes such links as plain folders of the host.
    fs::removeFile(link, &error);
#ifdef _WIN32
    RemoveDirectoryW(longPath(link).c_str());
#endif
    return false;
}

bool makeReadOnly(const std::string &path)
{
#ifdef _WIN32
    return SetFileAttributesW(longPath(path).c_str(), FILE_ATTRIBUTE_READONLY) != 0;
#else
    return ::chmod(path.c_str(), 0444) == 0;
#endif
}

// The file at path held open for reading, as an engine or the loudness meter
// holds a video (with delete sharing on Windows), until the value goes.
struct Reader
{
#ifdef _WIN32
    fs::windows::OwnedHandle file;
    explicit Reader(const std::string &path)
        : file(CreateFileW(longPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    bool valid() const { return file.valid(); }
#else
    int fd;
    explicit Reader(const std::string &path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Reader()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool valid() const { return fd >= 0; }
#endif
};

bool makeHardLink(const std::string &target, const std::string &link)
{
#ifdef _WIN32
    return CreateHardLinkW(longPath(link).c_str(), longPath(target).c_str(), nullptr) != 0;
#else
    return ::link(target.c_str(), link.c_str()) == 0;
#endif
}

std::vector<std::string> sortedNames(const std::string &folder)
{
    std::vector<std::string> names;
    int error = 0;
    if (!fs::listFolder(folder, names, &error))
        return {"<listing failed: " + fs::errorText(error) + ">"};
    std::sort(names.begin(), names.end());
    return names;
}

bool nonZero(const fs::FileIdentity &id)
{
    return id.high != 0 || id.low != 0;
}

// Each check gets a fresh folder of its own, removed afterwards.
using Check = std::function<void(const std::string &root)>;

void createListAndIdentify(const std::string &root)
{
    int error = 0;
    CHECK(fs::createFolders(root + "/a/inner", &error));
    CHECK(fs::createFolders(root + "/b", &error));
    CHECK(writeWhole(root + "/f.mp4", "video"));
    CHECK((sortedNames(root) == std::vector<std::string>{"a", "b", "f.mp4"}));

    const fs::Status a = fs::status(root + "/a", true, &error);
    const fs::Status b = fs::status(root + "/b", true, &error);
    const fs::Status f = fs::status(root + "/f.mp4", true, &error);
    CHECK(a.kind == fs::Kind::Folder && b.kind == fs::Kind::Folder);
    CHECK(f.kind == fs::Kind::File && f.size == 5);
    // A folder listing guards against loops with these: two folders must
    // never share one, and none may be zero.
    CHECK(nonZero(a.identity) && nonZero(b.identity) && nonZero(f.identity));
    CHECK(!(a.identity == b.identity));
    CHECK(!(a.identity == f.identity));

    // The identity is the file's, not its name's.
    CHECK(makeHardLink(root + "/f.mp4", root + "/g.mp4"));
    CHECK(fs::status(root + "/g.mp4", true, &error).identity == f.identity);
    CHECK(fs::replaceFile(root + "/f.mp4", root + "/h.mp4", &error));
    CHECK(fs::status(root + "/h.mp4", true, &error).identity == f.identity);

    const fs::Status missing = fs::status(root + "/nothing", true, &error);
    CHECK(missing.kind == fs::Kind::Missing && fs::isNotFound(error));
}

void replaceAnExistingFile(const std::string &root)
{
    int error = 0;
    CHECK(writeWhole(root + "/Song.mp4", "the installed one"));
    CHECK(writeWhole(root + "/.Song.mp4.partial", "the new one"));
    CHECK(fs::replaceFile(root + "/.Song.mp4.partial", root + "/Song.mp4", &error));
    CHECK(readWhole(root + "/Song.mp4") == "the new one");
    CHECK((sortedNames(root) == std::vector<std::string>{"Song.mp4"}));

    // The same within an open folder.
    fs::Folder folder = fs::Folder::open(root, &error);
    CHECK(folder.valid());
    fs::File file = folder.createFile(".next.partial", &error);
    CHECK(file.valid());
    CHECK(file.write("newer", 5, &error) && file.flushData(&error) && file.close(&error));
    CHECK(folder.rename(".next.partial", "Song.mp4", &error));
    CHECK(folder.sync(&error));
    CHECK(readWhole(root + "/Song.mp4") == "newer");
    CHECK(folder.remove("Song.mp4", &error));
    CHECK(folder.remove("Song.mp4", &error)); // gone already: done
    CHECK(sortedNames(root).empty());
}

void refuseLinks(const std::string &root)
{
    int error = 0;
    CHECK(fs::createFolders(root + "/outside", &error));
    CHECK(writeWhole(root + "/outside/target.mp4", "outside"));
    CHECK(fs::createFolders(root + "/staging", &error));
    if (!makeFolderLink(root + "/outside", root + "/staging/songs"))
        return skip("no link to a folder can be made here that the system sees as one");
    fs::Folder staging = fs::Folder::open(root + "/staging", &error);
    CHECK(staging.valid());
    const fs::Folder through = staging.child("songs", true, &error);
    CHECK(!through.valid());
    CHECK(fs::isLinkRefused(error));
    CHECK(fs::status(root + "/staging/songs", false, &error).kind == fs::Kind::Link);

    // A link where a file is to be made is never written through.
    if (makeLink(root + "/outside/target.mp4", root + "/staging/evil.mp4", false)) {
        fs::File file = staging.createFile("evil.mp4", &error);
        if (file.valid()) {
            CHECK(file.write("x", 1, &error) && file.close(&error));
        }
        CHECK(readWhole(root + "/outside/target.mp4") == "outside");
    }

    // Removing staging takes the links, never what they lead to.
    CHECK(fs::removeTree(root + "/staging", &error));
    CHECK(fs::status(root + "/staging", false, &error).kind == fs::Kind::Missing);
    CHECK(readWhole(root + "/outside/target.mp4") == "outside");
}

void longAndAccentedNames(const std::string &root)
{
    int error = 0;
    // Accents in every name, and a path well beyond 260 characters.
    std::string path = root;
    fs::Folder folder = fs::Folder::open(root, &error);
    CHECK(folder.valid());
    for (int level = 0; level < 8; ++level) {
        const std::string name = "Chansons françaises à l'été n°" + std::to_string(level);
        folder = folder.child(name, true, &error);
        CHECK(folder.valid());
        path += "/" + name;
    }
    CHECK(path.size() > 300);
    const std::string video = "Édith Piaf - Non, je ne regrette rien.mp4";
    fs::File file = folder.createFile(video, &error);
    CHECK(file.valid());
    CHECK(file.write("piaf", 4, &error) && file.flushData(&error) && file.close(&error));
    CHECK(folder.path() == path);
    CHECK((sortedNames(path) == std::vector<std::string>{video}));
    const fs::Status status = fs::status(path + "/" + video, true, &error);
    CHECK(status.kind == fs::Kind::File && status.size == 4);
    CHECK(fs::replaceFile(path + "/" + video, root + "/" + video, &error));
    CHECK(readWhole(root + "/" + video) == "piaf");
    folder = fs::Folder(); // the open chain keeps its folders from going
    CHECK(fs::removeTree(root + "/Chansons françaises à l'été n°0", &error));
    CHECK((sortedNames(root) == std::vector<std::string>{video}));
}

void writeCutAndAppend(const std::string &root)
{
    int error = 0;
    const std::string part = root + "/k1.zip.part";
    fs::File file = fs::File::openForWriting(part, true, &error);
    CHECK(file.valid());
    CHECK(file.write("0123456789", 10, &error));
    CHECK(file.truncateTo(4, &error));
    CHECK(file.write("ab", 2, &error) && file.close(&error));
    CHECK(readWhole(part) == "0123ab");
    file = fs::File::openForWriting(part, false, &error);
    CHECK(file.valid());
    CHECK(file.write("cd", 2, &error) && file.flushData(&error) && file.close(&error));
    CHECK(readWhole(part) == "0123abcd");
    CHECK(fs::removeFile(part, &error));
    CHECK(fs::removeFile(part, &error));
}

void errorsInFrench(const std::string &root)
{
    int error = 0;
    std::vector<std::string> names;
    CHECK(!fs::listFolder(root + "/nothing", names, &error));
    CHECK(fs::isNotFound(error));
    CHECK(fs::errorText(error) == "fichier ou dossier introuvable");
    CHECK(fs::syncFolder(root, &error));
}

// Each error read in its own domain: the system's codes, the C library's
// errno values (which libzip and the C++ library report on Windows too, where
// the same numbers mean other things: 13 is "invalid data", 28 "out of
// paper"), and the C++ library's error codes by their category.
void errorDomains(const std::string &root)
{
#ifdef _WIN32
    const int diskFull = ERROR_DISK_FULL, busy = ERROR_SHARING_VIOLATION, denied = ERROR_ACCESS_DENIED;
#else
    const int diskFull = ENOSPC, busy = EBUSY, denied = EACCES;
#endif
    const std::string full = "plus de place sur le disque";
    const std::string held = "fichier ou dossier occupé par un autre programme";
    const std::string refused = "accès refusé";
    const std::vector<std::pair<std::string, std::string>> texts{
        {fs::errorText(diskFull), full},
        {fs::errorText(busy), held},
        {fs::errorText(denied), refused},
        {fs::errnoText(ENOSPC), full},
        {fs::errnoText(EACCES), refused},
        {fs::errorText(std::error_code(ENOSPC, std::generic_category())), full},
        {fs::errorText(std::error_code(EACCES, std::generic_category())), refused},
        {fs::errorText(std::make_error_code(std::errc::no_such_file_or_directory)), "fichier ou dossier introuvable"},
        {fs::errorText(std::error_code(busy, std::system_category())), held},
        {fs::libraryWriteErrorText(diskFull), full},
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].first != texts[i].second)
            std::printf("    case %zu: \"%s\", not \"%s\"\n", i, texts[i].first.c_str(), texts[i].second.c_str());
        CHECK(texts[i].first == texts[i].second);
    }
    // What the C++ library itself reports, whatever its domain.
    std::error_code missing;
    (void)std::filesystem::status(std::filesystem::u8path(root + "/nothing/below"), missing);
    CHECK(missing && fs::errorText(missing) == "fichier ou dossier introuvable");
#ifdef _WIN32
    // A write into Documents that Windows' protection may have refused says so.
    CHECK(fs::libraryWriteErrorText(ERROR_ACCESS_DENIED).find("l'Accès contrôlé aux dossiers") != std::string::npos);
    CHECK(fs::libraryWriteErrorText(ERROR_VIRUS_INFECTED).find("Autorisez Vexalo Karaoke dans l'antivirus") != std::string::npos);
    CHECK(fs::errorText(ERROR_VIRUS_DELETED) == "fichier bloqué par l'antivirus");
    // The system's own text when no French one is installed: the language of
    // the interface. (Wine has French texts for every code, so a language
    // it lacks stands for a Windows without fr-FR.)
    const LANGID absent = MAKELANGID(LANG_YORUBA, SUBLANG_DEFAULT);
    CHECK(fs::windows::systemMessage(ERROR_OUT_OF_PAPER, {absent}).empty());
    CHECK(!fs::windows::systemMessage(ERROR_OUT_OF_PAPER, {absent, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)}).empty());
    CHECK(fs::errorText(ERROR_OUT_OF_PAPER).rfind("erreur système", 0) != 0);
#else
    CHECK(fs::libraryWriteErrorText(EACCES) == refused);
#endif
}

// A folder that cannot be made keeps the system's reason: refused here, not
// "not found" for the folder below it. /sys (Z:\sys under Wine, which maps
// Z: to the host's root) refuses new folders even to root.
void createFoldersKeepsTheRefusal(const std::string &root)
{
#ifdef _WIN32
    const std::string refusing = "Z:/sys";
#else
    const std::string refusing = "/sys";
#endif
    int error = 0;
    if (fs::status(refusing, true, &error).kind != fs::Kind::Folder)
        return skip("no " + refusing + " here");
    const std::string name = refusing + "/" + root.substr(root.find_last_of('/') + 1);
    CHECK(!fs::createFolders(name + "/VexaloKaraokeVideos", &error));
    CHECK(!fs::isNotFound(error));
#ifdef _WIN32
    CHECK(error == ERROR_ACCESS_DENIED);
#endif
}

// A home of "D:\" gives "D:\/Documents/…": the doubled separator, and a ".."
// on the way, reach the same folder as the plain path.
void pathsNormalised(const std::string &root)
{
    int error = 0;
#ifdef _WIN32
    std::string home = root;
    std::replace(home.begin(), home.end(), '/', '\\');
    const std::string library = home + "\\/Documents/VexaloKaraokeVideos";
#else
    const std::string library = root + "//Documents/VexaloKaraokeVideos";
#endif
    CHECK(fs::createFolders(library, &error));
    CHECK(fs::status(root + "/Documents/VexaloKaraokeVideos", true, &error).kind == fs::Kind::Folder);
    CHECK(writeWhole(library + "/update.json", "{}"));
    CHECK(readWhole(root + "/Documents/VexaloKaraokeVideos/update.json") == "{}");
    CHECK((sortedNames(library) == std::vector<std::string>{"update.json"}));
    CHECK(fs::replaceFile(library + "/update.json", root + "/Documents/../Documents/VexaloKaraokeVideos/k1.zip",
                          &error));
    CHECK((sortedNames(root + "/Documents/VexaloKaraokeVideos") == std::vector<std::string>{"k1.zip"}));
    CHECK(fs::removeTree(library, &error));
    CHECK((sortedNames(root + "/Documents").empty()));
}

// Read-only files deep in a tree do not stop its removal.
void removeTreeWithReadOnlyFiles(const std::string &root)
{
    int error = 0;
    const std::string staging = root + "/__tmp_extract__";
    CHECK(fs::createFolders(staging + "/a/b/c", &error));
    for (const std::string &file : {staging + "/top.mp4", staging + "/a/b/middle.mp4", staging + "/a/b/c/deep.mp4"}) {
        CHECK(writeWhole(file, "video"));
        CHECK(makeReadOnly(file));
    }
    CHECK(fs::removeTree(staging, &error));
    CHECK(fs::status(staging, false, &error).kind == fs::Kind::Missing);
}

// A link to a folder outside the tree, two levels down: the tree goes, what
// the link leads to stays.
void removeTreeWithANestedLink(const std::string &root)
{
    int error = 0;
    const std::string staging = root + "/__tmp_extract__";
    CHECK(fs::createFolders(staging + "/a/b", &error));
    CHECK(writeWhole(staging + "/a/b/song.mp4", "video"));
    CHECK(fs::createFolders(root + "/outside", &error));
    CHECK(writeWhole(root + "/outside/kept.mp4", "kept"));
    if (!makeFolderLink(root + "/outside", staging + "/a/b/outside"))
        return skip("no link to a folder can be made here that the system sees as one");
    CHECK(fs::removeTree(staging, &error));
    CHECK(fs::status(staging, false, &error).kind == fs::Kind::Missing);
    CHECK(readWhole(root + "/outside/kept.mp4") == "kept");
}

// A video still open for reading (an engine shutting down, the loudness
// meter) is replaced all the same.
void replaceAFileOpenForReading(const std::string &root)
{
    int error = 0;
    CHECK(writeWhole(root + "/Song.mp4", "the old one"));
    CHECK(writeWhole(root + "/.Song.mp4.partial", "the new one"));
    const Reader reader(root + "/Song.mp4");
    CHECK(reader.valid());
    if (!fs::replaceFile(root + "/.Song.mp4.partial", root + "/Song.mp4", &error)) {
#ifdef _WIN32
        // Only a rename by handle with POSIX semantics can; MoveFileExW,
        // where that is missing (Windows before 10 1709, Wine), cannot.
        fs::windows::OwnedHandle probe(CreateFileW(longPath(root + "/.Song.mp4.partial").c_str(), DELETE, 0,
                                                   nullptr, OPEN_EXISTING, 0, nullptr));
        FILE_RENAME_INFO rename{};
        rename.Flags = FILE_RENAME_FLAG_POSIX_SEMANTICS;
        const bool lacking = probe.valid()
                             && !SetFileInformationByHandle(probe.handle, fs::windows::kFileRenameInfoEx, &rename,
                                                            sizeof rename)
                             && fs::windows::isUnsupported(GetLastError());
        if (error == ERROR_ACCESS_DENIED && lacking)
            return skip("this system has no rename by handle with POSIX semantics");
#endif
        std::printf("    %s\n", fs::errorText(error).c_str());
        CHECK(false);
    }
    CHECK(readWhole(root + "/Song.mp4") == "the new one");
}

// The volume that holds the library, and whether its file system keeps a
// journal; a folder not made yet is on its parent's.
void volumeKinds(const std::string &root)
{
    int error = 0;
    fs::Volume volume;
    CHECK(fs::volumeOf(root, volume, &error));
    CHECK(!volume.fileSystem.empty());
    fs::Volume later;
    CHECK(fs::volumeOf(root + "/Documents/VexaloKaraokeVideos", later, &error));
    CHECK(later.fileSystem == volume.fileSystem);
    const std::vector<std::pair<std::string, bool>> names{
        {"NTFS", false}, {"ReFS", false}, {"ext4", false}, {"FAT", true},
        {"FAT32", true}, {"exFAT", true}, {"vfat", true},  {"exfat", true},
    };
    for (const auto &[name, fat] : names) {
        if (fs::isFatFamily(name) != fat)
            std::printf("    %s\n", name.c_str());
        CHECK(fs::isFatFamily(name) == fat);
    }
}

// Once tuned, a large block freed does not make the next ones come out of the
// arenas (where glibc would otherwise keep them after they are freed): each is
// mapped on its own and handed back when freed. Elsewhere (and under the
// address sanitizer's heap), the calls only run.
void heapTuning(const std::string &)
{
    fs::tuneAllocator();
    // Called through volatile pointers: the compiler would leave out a block
    // that is allocated and freed unused.
    void *(*volatile allocate)(std::size_t) = std::malloc;
    void (*volatile release)(void *) = std::free;
    constexpr std::size_t kLarge = 4 << 20;
    release(allocate(kLarge)); // with glibc's defaults, raises the threshold past kLarge
#ifdef VEXALO_GLIBC_HEAP
    const std::size_t mappedBefore = mallinfo2().hblkhd;
    void *block = allocate(kLarge);
    CHECK(block != nullptr);
    const std::size_t mappedWith = mallinfo2().hblkhd;
    release(block);
    CHECK(mappedWith >= mappedBefore + kLarge);
    CHECK(mallinfo2().hblkhd == mappedBefore);
#endif
    fs::returnFreedMemory();
}

// The heap is trimmed only once what freed much has ended and nothing opens
// or plays: never while a song is under way.
void heapTrimWaitsForQuiet(const std::string &)
{
    using fs::HeapTrim;
    const int before = HeapTrim::trims();
    CHECK(!HeapTrim::trimIfIdle()); // nothing owed
    HeapTrim::owe();
    CHECK(!HeapTrim::setBusy(true)); // a song starts
    CHECK(!HeapTrim::setBusy(true)); // the next one opens
    CHECK(!HeapTrim::trimIfIdle());
    CHECK(!HeapTrim::setBusy(false)); // one still plays
    CHECK(!HeapTrim::trimIfIdle());
    CHECK(HeapTrim::setBusy(false)); // quiet: the trim is due
    CHECK(HeapTrim::trimIfIdle());
    CHECK(!HeapTrim::trimIfIdle()); // once
    CHECK(HeapTrim::trims() == before + 1);
    HeapTrim::owe(); // an engine ends while nothing plays: at once
    CHECK(HeapTrim::trimIfIdle());
    CHECK(!HeapTrim::setBusy(false)); // more stops than starts change nothing
    HeapTrim::owe();
    CHECK(!HeapTrim::setBusy(true));
    CHECK(!HeapTrim::trimIfIdle());
    CHECK(HeapTrim::setBusy(false));
    CHECK(HeapTrim::trimIfIdle());
}

// How long ago the file at path was last modified, in seconds; -1 when unknown.
long long modifiedSecondsAgo(const std::string &path)
{
#ifdef _WIN32
    fs::windows::OwnedHandle file(CreateFileW(longPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    FILETIME written{};
    FILETIME now{};
    if (!file.valid() || !GetFileTime(file.handle, nullptr, nullptr, &written))
        return -1;
    GetSystemTimeAsFileTime(&now);
    auto ticks = [](const FILETIME &time) {
        return (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return (ticks(now) - ticks(written)) / 10'000'000;
#else
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<long long>(std::time(nullptr) - info.st_mtime);
#endif
}

bool setModifiedHourAgo(const std::string &path)
{
#ifdef _WIN32
    fs::windows::OwnedHandle file(CreateFileW(longPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER value{};
    value.LowPart = now.dwLowDateTime;
    value.HighPart = now.dwHighDateTime;
    value.QuadPart -= 3600ULL * 10'000'000ULL;
    FILETIME before{value.LowPart, value.HighPart};
    return file.valid() && SetFileTime(file.handle, nullptr, nullptr, &before);
#else
    const timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
#endif
}

// The library's lock is touched while its owner holds it open for writing,
// sharing reading alone, as QLockFile holds it on Windows; its bytes stay.
void touchAFileHeldForWriting(const std::string &root)
{
    const std::string lock = root + "/vexalo.lock";
    CHECK(writeWhole(lock, "1234\nvexalo-karaoke\nposte\n"));
    CHECK(setModifiedHourAgo(lock));
    CHECK(modifiedSecondsAgo(lock) >= 3500);
#ifdef _WIN32
    fs::windows::OwnedHandle owner(CreateFileW(longPath(lock).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    CHECK(owner.valid());
#else
    const int owner = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    CHECK(owner >= 0);
#endif
    int error = 0;
    const bool touched = fs::touchFile(lock, &error);
#ifndef _WIN32
    ::close(owner);
#endif
    if (!touched)
        std::printf("    %s\n", fs::errorText(error).c_str());
    CHECK(touched);
    CHECK(modifiedSecondsAgo(lock) < 60);
    CHECK(readWhole(lock) == "1234\nvexalo-karaoke\nposte\n");
    CHECK(!fs::touchFile(root + "/gone.lock", &error) && fs::isNotFound(error));
    CHECK(readWhole(root + "/gone.lock") == "<missing>"); // never made
}

// The system's requests to end the program reach the handler instead of
// ending the process, one call each; one heard before there is a handler
// waits for it.
void quitRequestsReachTheHandler(const std::string &)
{
    std::mutex mutex;
    std::condition_variable called;
    int heard = 0;
    auto heardWithin = [&](int count, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        return called.wait_for(lock, patience, [&] { return heard >= count; }) && heard == count;
    };
    fs::QuitRequests requests;
    if (!requests.listening())
        std::printf("    %s\n", fs::errorText(requests.error()).c_str());
    CHECK(requests.listening());
#ifdef _WIN32
    // A second Ctrl+C would end this program: one only. Run without a
    // console (output to a pipe), the check makes one.
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)
        && !(AllocConsole() && SetConsoleCtrlHandler(nullptr, FALSE) && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)))
        return skip("no console to send Ctrl+C to (" + fs::errorText(int(GetLastError())) + ")");
    const int sent = 1;
#else
    std::raise(SIGTERM);
#endif
    CHECK(!heardWithin(1, std::chrono::milliseconds(200))); // nothing to call yet
    requests.setHandler([&] {
        std::lock_guard lock(mutex);
        ++heard;
        called.notify_all();
    });
    CHECK(heardWithin(1));
#ifndef _WIN32
    std::raise(SIGINT);
    std::raise(SIGHUP);
    const int sent = 3;
#endif
    CHECK(heardWithin(sent));
    requests.setHandler({});
    requests.finished();
}

} // namespace

int main()
{
    const std::vector<std::pair<const char *, Check>> checks{
        {"create and list with identities", createListAndIdentify},
        {"replace an existing file", replaceAnExistingFile},
        {"refuse links", refuseLinks},
        {"long and accented names", longAndAccentedNames},
        {"write, cut and append", writeCutAndAppend},
        {"errors in French", errorsInFrench},
        {"error domains", errorDomains},
        {"create folders keeps the refusal", createFoldersKeepsTheRefusal},
        {"paths normalised", pathsNormalised},
        {"remove a tree with read-only files", removeTreeWithReadOnlyFiles},
        {"remove a tree with a nested link", removeTreeWithANestedLink},
        {"replace a file open for reading", replaceAFileOpenForReading},
        {"volume kinds", volumeKinds},
        {"heap tuning", heapTuning},
        {"heap trimmed only when quiet", heapTrimWaitsForQuiet},
        {"touch a file held for writing", touchAFileHeldForWriting},
        {"quit requests reach the handler", quitRequestsReachTheHandler},
    };
    std::mt19937_64 random(std::random_device{}());
    int failed = 0;
    int skipped = 0;
    for (const auto &[name, check] : checks) {
        const std::string root = temporaryRoot() + "/vexalo-platform-" + std::to_string(random());
        int error = 0;
        if (!fs::createFolders(root, &error)) {
            std::printf("FAIL %s: cannot make %s (%s)\n", name, root.c_str(), fs::errorText(error).c_str());
            ++failed;
            continue;
        }
        const int before = failures;
        skipReason.clear();
        check(root);
        fs::removeTree(root, &error);
        const bool ok = failures == before;
        if (!ok) {
            ++failed;
            std::printf("FAIL %s\n", name);
        } else if (!skipReason.empty()) {
            ++skipped;
            std::printf("SKIP %s: %s\n", name, skipReason.c_str());
        } else {
            std::printf("PASS %s\n", name);
        }
    }
    std::printf("platform checks: %zu passed, %d skipped, %d failed of %zu\n",
                checks.size() - std::size_t(failed + skipped), skipped, failed, checks.size());
    return failed == 0 ? 0 : 1;
}
