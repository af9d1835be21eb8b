// The operating system's file calls, checked on the system they run on: built
// natively on Linux, and with mingw-w64 for Windows, run there under Wine.
// No Qt and no test framework, so that it builds anywhere the calls do.
#include "platform/file_system.h"
#include "platform/heap_trim.h"
#include "platform/process_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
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
    if (!makeLink(root + "/outside", root + "/staging/songs", true)) {
        std::printf("    (no link can be made here: skipped)\n");
        return;
    }
    if (fs::status(root + "/staging/songs", false, &error).kind != fs::Kind::Link) {
        // Wine makes such links as plain folders of the host: nothing to refuse.
        std::printf("    (links made here are not seen as links: skipped)\n");
        return;
    }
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
        {"heap tuning", heapTuning},
        {"heap trimmed only when quiet", heapTrimWaitsForQuiet},
    };
    std::mt19937_64 random(std::random_device{}());
    int failed = 0;
    for (const auto &[name, check] : checks) {
        const std::string root = temporaryRoot() + "/vexalo-platform-" + std::to_string(random());
        int error = 0;
        if (!fs::createFolders(root, &error)) {
            std::printf("FAIL %s: cannot make %s (%s)\n", name, root.c_str(), fs::errorText(error).c_str());
            ++failed;
            continue;
        }
        const int before = failures;
        check(root);
        fs::removeTree(root, &error);
        const bool ok = failures == before;
        failed += ok ? 0 : 1;
        std::printf("%s %s\n", ok ? "PASS" : "FAIL", name);
    }
    std::printf("platform checks: %d failed of %zu\n", failed, checks.size());
    return failed == 0 ? 0 : 1;
}
