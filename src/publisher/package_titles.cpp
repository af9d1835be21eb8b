/*
 * Lists the titles found in a package by walking its entry names, without unpacking anything.
 */
#include "publisher/package_titles.h"

#include "publisher/publish_error.h"
#include "publisher/song_names.h"
#include "utils/system_error.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <memory>

namespace vexalo::publisher {

namespace {

struct ArchiveCloser
{
    // Discarding closes the archive without writing, which is all a read-only use needs.
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

} // namespace

QStringList packageTitles(const QString &packagePath)
{
    const QString name = QFileInfo(packagePath).fileName();
    int openError = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(packagePath.toUtf8().constData(), ZIP_RDONLY, &openError));
    if (!archive) {
        // Without an archive there is no handle to ask, so the error is rebuilt from the code, and
        // its text is taken before the error is released.
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw PublishError(QStringLiteral("%1 est illisible : %2").arg(name, text));
    }
    QStringList titles;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const char *raw = zip_get_name(archive.get(), zip_uint64_t(index), ZIP_FL_ENC_GUESS);
        if (!raw)
            throw PublishError(
                QStringLiteral("%1 est illisible : %2").arg(name, zipErrorText(zip_get_error(archive.get()))));
        const QString entry = QString::fromUtf8(raw);
        if (entry.startsWith(u'_')) // never extracted
            continue;
        // Both separators count: "a/b\X - Y.mp4" gives "X - Y.mp4". The underscore test above sees
        // only the start of the whole entry name, and the extension must be in lower case.
        const QString leaf = entry.section(u'/', -1).section(u'\\', -1);
        if (leaf.endsWith(QStringLiteral(".mp4")))
            titles << songTitle(leaf);
    }
    return titles;
}

} // namespace vexalo::publisher
