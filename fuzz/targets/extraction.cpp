// Whole-package extraction of any bytes written as a package file. The
// staging folder sits alone in a sandbox folder: whatever the archive holds,
// nothing may appear beside it, no link may appear inside it, and every path
// reported as extracted must lie inside it. On this roomy disk, what the
// extraction answers is the archive's doing: done, or a fault of the
// archive, never a failure of this computer (which would keep a bad package
// to install again at every update).
#include "library/package_extraction.h"
#include "fuzz_check.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

struct Folders
{
    fs::path base;    // holds the package file and the sandbox
    fs::path package;
    fs::path sandbox; // holds the staging folder and nothing else
    fs::path staging;
};

// Builds the paths on the first call and hands the same ones to every later input of the process,
// so each run must end with the staging folder gone.
const Folders &folders()
{
    static const Folders made = [] {
        const char *tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. mkdtemp overwrites the six X in place, so
        // after the call pattern holds the real folder name.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexalo-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "cannot make the temporary folder");
        Folders f;
        f.base = pattern;
        f.package = f.base / "package.zip";
        f.sandbox = f.base / "sandbox";
        f.staging = f.sandbox / "staging";
        fs::create_directory(f.sandbox);
        // This runs at normal exit only: abort() skips exit handlers, so a broken property leaves
        // the folder and its package on disk.
        std::atexit([] { std::error_code ignored; fs::remove_all(folders().base, ignored); });
        return f;
    }();
    return made;
}

void checkNothingEscaped(const Folders &f)
{
    for (const fs::directory_entry &entry : fs::directory_iterator(f.base)) {
        FUZZ_CHECK(entry.path() == f.package || entry.path() == f.sandbox, "something written beside the sandbox");
    }
    for (const fs::directory_entry &entry : fs::directory_iterator(f.sandbox)) {
        FUZZ_CHECK(entry.path() == f.staging, "something written beside the staging folder");
        FUZZ_CHECK(!entry.is_symlink() && entry.is_directory(), "the staging folder is no longer a folder");
    }
    // With an error code, a staging folder that was never created gives an end iterator instead of
    // an exception, and the loop is skipped. The walk does not follow links to folders by default,
    // so such a link is met as an entry itself.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(f.staging, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        FUZZ_CHECK(!it->is_symlink(), "a symbolic link was extracted");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Folders &f = folders();
    {
        std::ofstream out(f.package, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
        FUZZ_CHECK(out.good(), "cannot write the package file");
    }

    const QString staging = QString::fromStdString(f.staging.string());
    const QString stagingPrefix = staging + u'/';
    const std::atomic_bool stop = false;
    vexalo::ExtractionReport report;
    const vexalo::ExtractionResult result = vexalo::extractArchive(
        QString::fromStdString(f.package.string()), staging,
        [&](const QString &line) {
            for (const QString prefix : {QStringLiteral("Fichier extrait : "), QStringLiteral("Dossier extrait : ")}) {
                if (line.startsWith(prefix)) {
                    const QString path = line.mid(prefix.size());
                    FUZZ_CHECK(path == staging || path.startsWith(stagingPrefix),
                               "an extracted path lies outside the staging folder");
                }
            }
        },
        &stop, &report);

    FUZZ_CHECK(result == vexalo::ExtractionResult::Done || result == vexalo::ExtractionResult::Failed,
               "a bad archive taken for a failure of this computer (a full disk, an I/O error...)");
    FUZZ_CHECK(result != vexalo::ExtractionResult::Failed || !report.failure.isEmpty(),
               "an archive refused without a reason");
    checkNothingEscaped(f);
    std::error_code ignored;
    fs::remove_all(f.staging, ignored);
    FUZZ_CHECK(!fs::exists(f.staging), "cannot remove the staging folder");
    return 0;
}
