#include "library/package_extraction.h"

#include "platform/file_system.h"
#include "library/archive_entry_path.h"
#include "library/file_name_limits.h"
#include "utils/system_error.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <zip.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexalo {

namespace {

constexpr size_t kChunkSize = 1 << 20;

struct ArchiveCloser
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct EntryCloser
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using ArchiveFile = std::unique_ptr<zip_file_t, EntryCloser>;

// Why one entry could not be written.
struct EntryFault
{
    enum class Kind {
        Archive,     // what the archive holds is wrong: the package is refused
        NameRefused, // this system cannot make the entry's name there: the entry is left out
        Local,       // this computer failed (the disk, the folder): the package waits
    };
    Kind kind = Kind::Archive;
    QString text; // the reason, in French
    SystemError cause;
};

EntryFault archiveFault(const QString &text)
{
    return {EntryFault::Kind::Archive, text, {}};
}

// A failure to make a name (a folder, a file, a rename): a name this system
// refuses leaves the entry out, anything else is this computer's.
EntryFault nameFault(int code)
{
    const SystemError cause = SystemError::system(code);
    const QString text = platform::isLinkRefused(code) ? QStringLiteral("le chemin passe par un lien")
                                                       : errorText(cause);
    return {isNameRefused(cause) ? EntryFault::Kind::NameRefused : EntryFault::Kind::Local, text, cause};
}

// A failure to write or flush data: always this computer's.
EntryFault dataFault(int code)
{
    const SystemError cause = SystemError::system(code);
    return {EntryFault::Kind::Local, errorText(cause), cause};
}

// A failure of libzip to give an entry's bytes: the disk under the package
// file, or the archive itself.
EntryFault readFault(zip_error_t *error)
{
    if (const std::optional<SystemError> cause = zipLocalCause(error))
        return {EntryFault::Kind::Local, zipErrorText(error), *cause};
    return archiveFault(zipErrorText(error));
}

// Opens (creating as needed) each folder of relativeDirs below root, never
// through a link, so nothing is written outside root. Returns the deepest
// folder, or nothing with the fault.
platform::Folder openFolderBelow(const platform::Folder &root, const QStringList &relativeDirs, EntryFault *fault)
{
    platform::Folder current;
    const platform::Folder *at = &root;
    for (const QString &dir : relativeDirs) {
        int code = 0;
        platform::Folder next = at->child(dir.toStdString(), true, &code);
        if (!next.valid()) {
            *fault = nameFault(code);
            if (platform::isLinkRefused(code))
                fault->text = QStringLiteral("le chemin passe par un lien ou un fichier : %1").arg(dir);
            return {};
        }
        current = std::move(next);
        at = &current;
    }
    if (relativeDirs.isEmpty()) {
        // The root itself, opened again: the caller owns what it gets.
        int code = 0;
        current = platform::Folder::open(root.path(), &code);
        if (!current.valid())
            *fault = dataFault(code);
    }
    return current;
}

bool isLinkEntry(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    // The Unix mode in the upper half: a symbolic link is 0120000.
    constexpr zip_uint32_t kTypeMask = 0170000;
    constexpr zip_uint32_t kLink = 0120000;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & kTypeMask) == kLink;
}

// Copies one entry's content into leaf below folderFd, chunk by chunk, under a
// temporary name (never a ".mp4", so an entry cut short by a crash is never
// taken for a video) that becomes leaf only once the content is complete and
// its checksum verified. A failure removes the temporary file, so no broken
// video can later be taken for a whole one, and an earlier file named leaf is
// untouched.
bool writeEntry(zip_t *archive, zip_uint64_t index, const platform::Folder &folder, const QString &leaf,
                std::vector<char> &buffer, EntryFault *fault)
{
    ArchiveFile entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        *fault = readFault(zip_get_error(archive));
        return false;
    }
    const std::string leafName = leaf.toStdString();
    const std::string tempName = temporaryFileName(leaf).toStdString();
    int code = 0;
    platform::File out = folder.createFile(tempName, &code);
    if (!out.valid()) {
        *fault = nameFault(code);
        if (platform::isLinkRefused(code))
            fault->text = QStringLiteral("le fichier cible est un lien");
        return false;
    }
    auto fail = [&](EntryFault why) {
        *fault = std::move(why);
        int ignored = 0;
        out.close(&ignored);
        folder.remove(tempName, &ignored);
        return false;
    };
    std::uint64_t writtenSoFar = 0;
    for (;;) {
        // The last read also checks the entry's CRC.
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0)
            return fail(readFault(zip_file_get_error(entry.get())));
        if (got == 0)
            break;
        if (!out.write(buffer.data(), std::size_t(got), &code))
            return fail(dataFault(code));
        // The disk works on this part while the next is unpacked, so the
        // final flush has little left to wait for.
        out.startWriteBack(writtenSoFar, std::uint64_t(got));
        writtenSoFar += std::uint64_t(got);
    }
    // On disk before it takes its name: a power cut leaves either nothing or the whole entry.
    if (!out.flushData(&code) || !out.close(&code))
        return fail(dataFault(code));
    if (!folder.rename(tempName, leafName, &code))
        return fail(nameFault(code));
    return true;
}

} // namespace

ProgressCallback deliverOnThreadOf(QObject *context, ProgressCallback progress)
{
    // The worker never looks at context: the application object, which outlives
    // every screen, takes each line to the interface thread, and the pointer is
    // tested there, where the context can only go between two events.
    struct Target
    {
        QPointer<QObject> context;
        ProgressCallback progress;
    };
    auto target = std::make_shared<const Target>(Target{context, std::move(progress)});
    return [target](const QString &line) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, line] {
                if (target->context)
                    target->progress(line);
            },
            Qt::QueuedConnection);
    };
}

bool extractArchive(const QString &packageFile, const QString &targetFolder, const ProgressCallback &progress)
{
    return extractArchive(packageFile, targetFolder, progress, nullptr) == ExtractionResult::Done;
}

ExtractionResult extractArchive(const QString &packageFile, const QString &targetFolder,
                                const ProgressCallback &progress, const std::atomic_bool *stop,
                                ExtractionReport *report)
{
    ExtractionReport ignoredReport;
    ExtractionReport &told = report ? *report : ignoredReport;
    auto ended = [&](const EntryFault &fault, const QString &line) {
        progress(line);
        told.failure = fault.text;
        if (fault.kind == EntryFault::Kind::Archive)
            return ExtractionResult::Failed;
        told.cause = fault.cause;
        return ExtractionResult::LocalFailure;
    };
    auto general = [&](const EntryFault &fault) {
        return ended(fault, QStringLiteral("Erreur générale lors de l'extraction : %1").arg(fault.text));
    };
    // Each line reported is a point where a stop asked for meanwhile is obeyed.
    auto say = [&](const QString &line) {
        progress(line);
        return stop && stop->load() ? ExtractionResult::Stopped : ExtractionResult::Done;
    };

    int openError = 0;
    // libzip takes UTF-8 names on every system.
    Archive archive(zip_open(packageFile.toUtf8().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        EntryFault fault = readFault(&error);
        zip_error_fini(&error);
        // libzip says "no such file" of some damaged archives too: only a
        // package file that is really gone is no fault of the archive.
        int code = 0;
        if (openError == ZIP_ER_NOENT
            && platform::status(packageFile.toStdString(), true, &code).kind == platform::Kind::Missing)
            fault = {EntryFault::Kind::Local, systemErrorText(code), SystemError::system(code)};
        return general(fault);
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        return general(archiveFault(zipErrorText(zip_get_error(archive.get()))));
    if (count == 0)
        return ExtractionResult::Done;

    int code = 0;
    if (!platform::createFolders(targetFolder.toStdString(), &code)) {
        EntryFault fault = dataFault(code);
        fault.text = QStringLiteral("impossible de créer le dossier %1 : %2").arg(targetFolder, fault.text);
        return general(fault);
    }
    const platform::Folder root = platform::Folder::open(targetFolder.toStdString(), &code);
    if (!root.valid())
        return general(dataFault(code));

    std::vector<char> buffer(kChunkSize);
    for (zip_int64_t index = 0; index < count; ++index) {
        const char *rawName = zip_get_name(archive.get(), zip_uint64_t(index), ZIP_FL_ENC_GUESS);
        if (!rawName)
            return general(archiveFault(zipErrorText(zip_get_error(archive.get()))));
        const QString name = QString::fromUtf8(rawName);
        if (name.startsWith(u'_'))
            continue;

        // An entry this system cannot create is left out, the others go on;
        // any other fault ends the extraction.
        auto entryFailed = [&](const EntryFault &fault) {
            if (fault.kind == EntryFault::Kind::NameRefused) {
                told.skipped.append(QStringLiteral("%1 : %2").arg(name, fault.text));
                return say(QStringLiteral("Non extrait, ce système ne peut pas le créer : %1 : %2")
                                   .arg(name, fault.text));
            }
            return ended(fault, QStringLiteral("Erreur lors de l'extraction de %1 : %2").arg(name, fault.text));
        };

        QString reason;
        const auto relative = relativeEntryPath(name, &reason);
        if (!relative)
            return entryFailed(archiveFault(reason));
        if (isLinkEntry(archive.get(), zip_uint64_t(index)))
            return entryFailed(archiveFault(QStringLiteral("les liens symboliques ne sont pas extraits")));

        const bool isFolder = name.endsWith(u'/') || name.endsWith(u'\\');
        const QString targetPath = relative->isEmpty() ? targetFolder : targetFolder + u'/' + *relative;
        QStringList parts = relative->split(u'/', Qt::SkipEmptyParts);

        ExtractionResult outcome = ExtractionResult::Done;
        EntryFault fault;
        if (isFolder) {
            outcome = openFolderBelow(root, parts, &fault).valid()
                          ? say(QStringLiteral("Dossier extrait : %1").arg(targetPath))
                          : entryFailed(fault);
        } else if (parts.isEmpty()) {
            outcome = entryFailed(archiveFault(QStringLiteral("nom de fichier vide")));
        } else {
            const QString leaf = parts.takeLast();
            const platform::Folder folder = openFolderBelow(root, parts, &fault);
            outcome = folder.valid() && writeEntry(archive.get(), zip_uint64_t(index), folder, leaf, buffer, &fault)
                          ? say(QStringLiteral("Fichier extrait : %1").arg(targetPath))
                          : entryFailed(fault);
        }
        if (outcome != ExtractionResult::Done)
            return outcome;
    }
    return ExtractionResult::Done;
}

} // namespace vexalo
