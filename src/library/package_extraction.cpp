#include "library/package_extraction.h"

#include "platform/file_system.h"
#include "library/archive_entry_path.h"
#include "utils/system_error.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <zip.h>

#include <cerrno>
#include <memory>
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

// A failure of the disk (full, read-only, an I/O error) rather than of the
// archive's content.
bool isDiskFailure(int code)
{
    return !platform::isLinkRefused(code) && !platform::isNotFound(code);
}

// Opens (creating as needed) each folder of relativeDirs below root, never
// through a link, so nothing is written outside root. Returns the deepest
// folder, or sets error.
platform::Folder openFolderBelow(const platform::Folder &root, const QStringList &relativeDirs, QString *error,
                                 int *diskError)
{
    platform::Folder current;
    const platform::Folder *at = &root;
    for (const QString &dir : relativeDirs) {
        int code = 0;
        platform::Folder next = at->child(dir.toStdString(), true, &code);
        if (!next.valid()) {
            *diskError = isDiskFailure(code) ? code : 0;
            *error = platform::isLinkRefused(code)
                         ? QStringLiteral("le chemin passe par un lien ou un fichier : %1").arg(dir)
                         : systemErrorText(code);
            return {};
        }
        current = std::move(next);
        at = &current;
    }
    if (relativeDirs.isEmpty()) {
        // The root itself, opened again: the caller owns what it gets.
        int code = 0;
        current = platform::Folder::open(root.path(), &code);
        if (!current.valid()) {
            *diskError = code;
            *error = systemErrorText(code);
        }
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

// The name an entry is written under until it is whole: never a ".mp4", so an
// entry cut short by a crash is never taken for a video.
std::string partialName(const std::string &leafName)
{
    return '.' + leafName + ".partial";
}

// Copies one entry's content into leaf below folderFd, chunk by chunk, under a
// temporary name that becomes leaf only once the content is complete and its
// checksum verified. A failure removes the temporary file, so no broken video
// can later be taken for a whole one, and an earlier file named leaf is untouched.
bool writeEntry(zip_t *archive, zip_uint64_t index, const platform::Folder &folder, const QString &leaf,
                std::vector<char> &buffer, QString *error, int *diskError)
{
    ArchiveFile entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        *error = zipErrorText(zip_get_error(archive));
        return false;
    }
    const std::string leafName = leaf.toStdString();
    const std::string tempName = partialName(leafName);
    int code = 0;
    platform::File out = folder.createFile(tempName, &code);
    if (!out.valid()) {
        *diskError = isDiskFailure(code) ? code : 0;
        *error = platform::isLinkRefused(code) ? QStringLiteral("le fichier cible est un lien") : systemErrorText(code);
        return false;
    }
    auto fail = [&](const QString &why) {
        *error = why;
        int ignored = 0;
        out.close(&ignored);
        folder.remove(tempName, &ignored);
        return false;
    };
    auto diskFail = [&](int failure) {
        *diskError = isDiskFailure(failure) ? failure : 0;
        return fail(systemErrorText(failure));
    };
    std::uint64_t writtenSoFar = 0;
    for (;;) {
        // The last read also checks the entry's CRC.
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0)
            return fail(zipErrorText(zip_file_get_error(entry.get())));
        if (got == 0)
            break;
        if (!out.write(buffer.data(), std::size_t(got), &code))
            return diskFail(code);
        // The disk works on this part while the next is unpacked, so the
        // final flush has little left to wait for.
        out.startWriteBack(writtenSoFar, std::uint64_t(got));
        writtenSoFar += std::uint64_t(got);
    }
    // On disk before it takes its name: a power cut leaves either nothing or the whole entry.
    if (!out.flushData(&code) || !out.close(&code))
        return diskFail(code);
    if (!folder.rename(tempName, leafName, &code))
        return diskFail(code);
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
                                const ProgressCallback &progress, const std::atomic_bool *stop, int *systemError)
{
    auto general = [&](const QString &error, int diskError = 0) {
        progress(QStringLiteral("Erreur générale lors de l'extraction : %1").arg(error));
        if (diskError == 0)
            return ExtractionResult::Failed;
        if (systemError)
            *systemError = diskError;
        return ExtractionResult::LocalFailure;
    };
    // Each line reported is a point where a stop asked for meanwhile is obeyed.
    auto report = [&](const QString &line) {
        progress(line);
        return stop && stop->load() ? ExtractionResult::Stopped : ExtractionResult::Done;
    };

    int openError = 0;
    // libzip takes UTF-8 names on every system.
    Archive archive(zip_open(packageFile.toUtf8().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const QString text = zipErrorText(&error);
        // The package could not be read at all, as opposed to read and found wrong.
        const bool local = openError == ZIP_ER_OPEN || openError == ZIP_ER_READ || openError == ZIP_ER_SEEK
                           || openError == ZIP_ER_MEMORY || openError == ZIP_ER_NOENT;
        const int code = zip_error_code_system(&error) != 0 ? zip_error_code_system(&error) : EIO;
        zip_error_fini(&error);
        return general(text, local ? code : 0);
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        return general(zipErrorText(zip_get_error(archive.get())));
    if (count == 0)
        return ExtractionResult::Done;

    int code = 0;
    if (!platform::createFolders(targetFolder.toStdString(), &code))
        return general(QStringLiteral("impossible de créer le dossier %1 : %2").arg(targetFolder, systemErrorText(code)),
                       code);
    const platform::Folder root = platform::Folder::open(targetFolder.toStdString(), &code);
    if (!root.valid())
        return general(systemErrorText(code), code);

    std::vector<char> buffer(kChunkSize);
    for (zip_int64_t index = 0; index < count; ++index) {
        const char *rawName = zip_get_name(archive.get(), zip_uint64_t(index), ZIP_FL_ENC_GUESS);
        if (!rawName)
            return general(zipErrorText(zip_get_error(archive.get())));
        const QString name = QString::fromUtf8(rawName);
        if (name.startsWith(u'_'))
            continue;

        auto entryFailed = [&](const QString &error, int diskError = 0) {
            progress(QStringLiteral("Erreur lors de l'extraction de %1 : %2").arg(name, error));
            if (diskError == 0)
                return ExtractionResult::Failed;
            if (systemError)
                *systemError = diskError;
            return ExtractionResult::LocalFailure;
        };

        QString reason;
        const auto relative = relativeEntryPath(name, &reason);
        if (!relative)
            return entryFailed(reason);
        if (isLinkEntry(archive.get(), zip_uint64_t(index)))
            return entryFailed(QStringLiteral("les liens symboliques ne sont pas extraits"));

        const bool isFolder = name.endsWith(u'/') || name.endsWith(u'\\');
        const QString targetPath = relative->isEmpty() ? targetFolder : targetFolder + u'/' + *relative;
        QStringList parts = relative->split(u'/', Qt::SkipEmptyParts);

        if (isFolder) {
            QString error;
            int diskError = 0;
            if (!openFolderBelow(root, parts, &error, &diskError).valid())
                return entryFailed(error, diskError);
            if (report(QStringLiteral("Dossier extrait : %1").arg(targetPath)) == ExtractionResult::Stopped)
                return ExtractionResult::Stopped;
            continue;
        }

        if (parts.isEmpty())
            return entryFailed(QStringLiteral("nom de fichier vide"));
        const QString leaf = parts.takeLast();
        QString error;
        int diskError = 0;
        const platform::Folder folder = openFolderBelow(root, parts, &error, &diskError);
        if (!folder.valid()
            || !writeEntry(archive.get(), zip_uint64_t(index), folder, leaf, buffer, &error, &diskError))
            return entryFailed(error, diskError);
        if (report(QStringLiteral("Fichier extrait : %1").arg(targetPath)) == ExtractionResult::Stopped)
            return ExtractionResult::Stopped;
    }
    return ExtractionResult::Done;
}

} // namespace vexalo
