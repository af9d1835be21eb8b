/*
 * Builds a ZIP package of videos in a hidden temporary file, then gives it its final name. The
 * entries are first registered with libzip, and closing the archive is what reads the videos and
 * writes the data. The file is then synced, renamed and its folder synced, in that order. Until
 * the rename a guard object removes the temporary file on failure; after it the final file is
 * removed by hand.
 */
#include "publisher/package_writer.h"

#include "platform/file_system.h"
#include "publisher/file_sync.h"
#include "publisher/publish_error.h"
#include "utils/system_error.h"

#include <QFileInfo>

#include <zip.h>

namespace vexalo::publisher {

namespace {

// Removes the temporary archive unless told the work is done.
class TemporaryFile
{
public:
    // Clears what an interrupted run may have left under the same name before anything new is
    // written there.
    explicit TemporaryFile(QString path) : m_path(std::move(path)) { remove(); }
    ~TemporaryFile()
    {
        if (!m_kept)
            remove();
    }
    const QString &path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    void remove() const
    {
        // Removal is best effort: the file is often absent, and a destructor has nobody to report
        // to.
        int ignored = 0;
        platform::removeFile(m_path.toStdString(), &ignored);
    }

public:
private:
    QString m_path;
    bool m_kept = false;
};

// Only registers the videos: libzip reads them at zip_close, so they must stay in place until
// then. The archive remains the caller's, also when this throws.
void fillArchive(zip_t *archive, const QStringList &videoPaths, const QString &packageName)
{
    for (const QString &video : videoPaths) {
        const QString entryName = QFileInfo(video).fileName();
        zip_source_t *source = zip_source_file(archive, video.toUtf8().constData(), 0, 0);
        if (!source)
            throw PublishError(QStringLiteral("impossible de lire %1 : %2")
                                   .arg(video, zipErrorText(zip_get_error(archive))));
        // Without an overwrite flag, a second video with the same file name makes this fail
        // instead of replacing the first.
        const zip_int64_t index = zip_file_add(archive, entryName.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The archive takes over the source only when the add succeeds; after a failure it is
            // still ours to free.
            zip_source_free(source);
            throw PublishError(QStringLiteral("impossible d'ajouter %1 à %2 : %3")
                                   .arg(entryName, packageName, zipErrorText(zip_get_error(archive))));
        }
        // Videos are compressed already: stored entries cost nothing to unpack.
        if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0)
            throw PublishError(QStringLiteral("impossible de stocker %1 sans compression : %2")
                                   .arg(entryName, zipErrorText(zip_get_error(archive))));
    }
}

} // namespace

void writePackage(const QString &target, const QStringList &videoPaths)
{
    const QFileInfo targetInfo(target);
    const QString packageName = targetInfo.fileName();
    if (targetInfo.exists())
        throw PublishError(QStringLiteral("%1 existe déjà").arg(packageName));

    // For k3.zip this is .k3.zip.en-cours in the same folder, so the rename stays within one
    // directory.
    TemporaryFile temporary(targetInfo.absolutePath() + QStringLiteral("/.") + packageName
                            + QStringLiteral(".en-cours"));
    int openError = 0;
    zip_t *archive = zip_open(temporary.path().toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw PublishError(QStringLiteral("impossible de créer %1 : %2").arg(packageName, text));
    }
    // The archive is a raw pointer, so it has to be discarded by hand before the exception goes
    // on.
    try {
        fillArchive(archive, videoPaths, packageName);
    } catch (...) {
        zip_discard(archive);
        throw;
    }
    // A failed close leaves the archive open: its error text is read first, then it is discarded.
    if (zip_close(archive) != 0) {
        const QString text = zipErrorText(zip_get_error(archive));
        zip_discard(archive);
        throw PublishError(QStringLiteral("impossible d'écrire %1 : %2").arg(packageName, text));
    }

    QString error;
    // Synced before the rename, or a power cut could leave the final name on incomplete data.
    if (!syncFile(temporary.path(), &error))
        throw PublishError(QStringLiteral("impossible d'écrire %1 sur le disque : %2").arg(packageName, error));
    // No package of that name was there (the origin's lock keeps it so).
    if (int code = 0; !platform::replaceFile(temporary.path().toStdString(), target.toStdString(), &code))
        throw PublishError(QStringLiteral("impossible de nommer %1 : %2").arg(packageName, systemErrorText(code)));
    // The temporary name is gone after the rename, so the guard has nothing left to remove; from
    // here a failure must remove target itself.
    temporary.keep();
    if (!syncFolder(targetInfo.absolutePath(), &error)) {
        // Its name may not be on the disk yet: nothing is left behind.
        int ignored = 0;
        platform::removeFile(target.toStdString(), &ignored);
        throw PublishError(QStringLiteral("impossible d'enregistrer %1 dans le dossier : %2").arg(packageName, error));
    }
}

} // namespace vexalo::publisher
