#include "utils/package_extraction.h"

#include "utils/archive_entry_path.h"
#include "utils/system_error.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vexalo {

namespace {

constexpr size_t kChunkSize = 1 << 20;

// A file descriptor that closes itself.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd &operator=(Fd &&other) noexcept
    {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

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

// Opens (creating as needed) each folder of relativeDirs below root, refusing
// to follow a symbolic link on the way, so nothing is written outside root.
// Returns the descriptor of the deepest folder, or sets error.
// A failure of the disk (full, read-only, an I/O error) rather than of the
// archive's content.
bool isDiskFailure(int code)
{
    return code != ELOOP && code != ENOTDIR && code != EISDIR && code != ENAMETOOLONG && code != EEXIST;
}

Fd openFolderBelow(int rootFd, const QStringList &relativeDirs, QString *error, int *diskError)
{
    Fd current(::dup(rootFd));
    for (const QString &dir : relativeDirs) {
        const QByteArray name = QFile::encodeName(dir);
        if (::mkdirat(current.get(), name.constData(), 0755) != 0 && errno != EEXIST) {
            *diskError = isDiskFailure(errno) ? errno : 0;
            *error = systemErrorText(errno);
            return Fd();
        }
        Fd next(::openat(current.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            *diskError = isDiskFailure(errno) ? errno : 0;
            *error = errno == ELOOP || errno == ENOTDIR
                         ? QStringLiteral("le chemin passe par un lien ou un fichier : %1").arg(dir)
                         : systemErrorText(errno);
            return Fd();
        }
        current = std::move(next);
    }
    return current;
}

bool isLinkEntry(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Asks the system to start writing this part of the file to disk now, so
// that the disk works while the next parts are extracted and the final sync
// has little left to wait for.
void startWriteBack(int fd, off_t offset, off_t length)
{
#ifdef __linux__
    ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(fd);
    Q_UNUSED(offset);
    Q_UNUSED(length);
#endif
}

// The name an entry is written under until it is whole: never a ".mp4", so an
// entry cut short by a crash is never taken for a video.
QByteArray partialName(const QByteArray &leafName)
{
    return '.' + leafName + ".partial";
}

// Copies one entry's content into leaf below folderFd, chunk by chunk, under a
// temporary name that becomes leaf only once the content is complete and its
// checksum verified. A failure removes the temporary file, so no broken video
// can later be taken for a whole one, and an earlier file named leaf is untouched.
bool writeEntry(zip_t *archive, zip_uint64_t index, int folderFd, const QString &leaf, std::vector<char> &buffer,
                QString *error, int *diskError)
{
    ArchiveFile entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        *error = zipErrorText(zip_get_error(archive));
        return false;
    }
    const QByteArray leafName = QFile::encodeName(leaf);
    const QByteArray tempName = partialName(leafName);
    Fd out(::openat(folderFd, tempName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.valid()) {
        *diskError = isDiskFailure(errno) ? errno : 0;
        *error = errno == ELOOP ? QStringLiteral("le fichier cible est un lien") : systemErrorText(errno);
        return false;
    }
    auto fail = [&](const QString &why) {
        *error = why;
        out.reset();
        ::unlinkat(folderFd, tempName.constData(), 0);
        return false;
    };
    auto diskFail = [&](int code) {
        *diskError = isDiskFailure(code) ? code : 0;
        return fail(systemErrorText(code));
    };
    off_t writtenSoFar = 0;
    for (;;) {
        // The last read also checks the entry's CRC.
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0)
            return fail(zipErrorText(zip_file_get_error(entry.get())));
        if (got == 0)
            break;
        const char *data = buffer.data();
        size_t left = size_t(got);
        while (left > 0) {
            const ssize_t written = ::write(out.get(), data, left);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return diskFail(errno);
            }
            data += written;
            left -= size_t(written);
        }
        startWriteBack(out.get(), writtenSoFar, got);
        writtenSoFar += got;
    }
    // On disk before it takes its name: a power cut leaves either nothing or the whole entry.
    if (::fdatasync(out.get()) != 0)
        return diskFail(errno);
    if (::close(out.release()) != 0)
        return diskFail(errno);
    if (::renameat(folderFd, tempName.constData(), folderFd, leafName.constData()) != 0)
        return diskFail(errno);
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
    Archive archive(zip_open(QFile::encodeName(packageFile).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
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

    if (!QDir().mkpath(targetFolder))
        return general(QStringLiteral("impossible de créer le dossier %1").arg(targetFolder), errno ? errno : EIO);
    Fd root(::open(QFile::encodeName(targetFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return general(systemErrorText(errno), errno);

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
            if (!openFolderBelow(root.get(), parts, &error, &diskError).valid())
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
        const Fd folder = openFolderBelow(root.get(), parts, &error, &diskError);
        if (!folder.valid()
            || !writeEntry(archive.get(), zip_uint64_t(index), folder.get(), leaf, buffer, &error, &diskError))
            return entryFailed(error, diskError);
        if (report(QStringLiteral("Fichier extrait : %1").arg(targetPath)) == ExtractionResult::Stopped)
            return ExtractionResult::Stopped;
    }
    return ExtractionResult::Done;
}

} // namespace vexalo
