/*
 * Writes test archives through libzip, entry by entry, and can damage one afterwards. A failed
 * entry does not stop the others but makes the result false.
 */
#include "zip_builder.h"

#include <QFile>

#include <sys/stat.h>
#include <zip.h>

bool writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    bool ok = true;
    for (const ZipEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        if (entry.name.endsWith(u'/') && !entry.symlink) {
            ok = ok && zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8) >= 0;
            continue;
        }
        zip_source_t *source = nullptr;
        if (entry.content.isEmpty()) {
            source = zip_source_buffer(archive, nullptr, 0, 0);
        } else {
            void *copy = ::malloc(size_t(entry.content.size())); // libzip frees it
            ::memcpy(copy, entry.content.constData(), size_t(entry.content.size()));
            // The last argument hands the copy over to libzip, which reads it when the archive is
            // closed.
            source = zip_source_buffer(archive, copy, zip_uint64_t(entry.content.size()), 1);
        }
        const zip_int64_t index =
            source ? zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            // zip_file_add() takes the source over when it succeeds; after a failure it still has
            // to be freed here.
            zip_source_free(source);
            ok = false;
            continue;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), entry.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        // The upper 16 bits of the external attributes hold the Unix mode, whose file type marks
        // the entry as a link.
        if (entry.symlink)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    // Closing writes the file and comes first in the condition, so it happens even after an entry
    // failed.
    return zip_close(archive) == 0 && ok;
}

// The first match in the whole file counts, so the marker must not appear earlier, in an entry's
// name for example, and its entry must be stored, not deflated.
bool corruptFirst(const QString &path, const QByteArray &marker)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf(marker);
    if (at < 0)
        return false;
    // XOR with a value other than zero changes the byte whatever it was; the length stays, so the
    // archive's offsets still hold.
    bytes[at] = char(bytes[at] ^ 0x5A);
    file.seek(0);
    return file.write(bytes) == bytes.size();
}
