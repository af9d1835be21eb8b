/*
 * Replaces, reads and deletes files so that a change reported as done has already been pushed to
 * disk. New content goes to a temporary neighbour that is renamed over the target. Both a write
 * and a deletion end by syncing the parent folder, because that is where the name is recorded.
 * Failures come back as false with a message built from errno.
 */
#include "utils/durable_file.h"

#include "utils/system_error.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vexalo {

namespace {

// "/data/a.json" gives "/data". For "/a.json" the slash is at 0 and left(0) would be empty, so the
// root is returned instead.
QString folderOf(const QString &path)
{
    const qsizetype cut = path.lastIndexOf(u'/');
    return cut <= 0 ? QStringLiteral("/") : path.left(cut);
}

// One write() may accept only part of the bytes: if it takes 4 of 10, the next call sends the
// remaining 6 from data + 4. Empty input succeeds without a call.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

bool syncFolder(const QString &folder, QString *error)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("Ouverture du dossier %1 impossible : %2").arg(folder, systemErrorText(errno));
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    // Saved at once, since close() may overwrite errno.
    const int code = errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all; that loses nothing.
    if (!synced && code != EINVAL && code != ENOTSUP) {
        *error = QStringLiteral("Synchronisation du dossier %1 impossible : %2").arg(folder, systemErrorText(code));
        return false;
    }
    return true;
}

bool writeFileDurably(const QString &path, const QByteArray &bytes, QString *error)
{
    // Kept in the target's own folder because rename() cannot cross file systems. O_TRUNC below
    // discards what an interrupted run left under this name, and O_NOFOLLOW refuses a symbolic
    // link there.
    const QString temporary = path + QStringLiteral(".tmp");
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = QStringLiteral("Écriture de %1 impossible : %2").arg(temporary, systemErrorText(errno));
        return false;
    }
    // 1. The data, on disk before the file takes its name.
    const bool written = writeAll(fd, bytes) && ::fdatasync(fd) == 0;
    const int code = errno;
    // close() comes first in the condition so that the descriptor is released even when writing
    // failed.
    if (::close(fd) != 0 || !written) {
        *error = QStringLiteral("Écriture de %1 impossible : %2").arg(temporary, systemErrorText(written ? errno : code));
        ::unlink(temporaryName.constData());
        return false;
    }
    // 2. The name: the old file or the new one, never a mix.
    if (std::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        *error = QStringLiteral("Enregistrement de %1 impossible : %2").arg(path, systemErrorText(errno));
        ::unlink(temporaryName.constData());
        return false;
    }
    // 3. The rename, on disk.
    return syncFolder(folderOf(path), error);
}

// An absent file is a success with *missing set and *bytes empty, so callers must look at *missing
// to tell it from an empty file. At most maxBytes are read; anything beyond is left out without an
// error.
bool readSmallFile(const QString &path, qint64 maxBytes, QByteArray *bytes, bool *missing, QString *error)
{
    *missing = false;
    bytes->clear();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            *missing = true;
            return true;
        }
        *error = QStringLiteral("Lecture de %1 impossible : %2").arg(path, systemErrorText(errno));
        return false;
    }
    bytes->resize(maxBytes);
    qint64 size = 0;
    while (size < maxBytes) {
        const ssize_t got = ::read(fd, bytes->data() + size, size_t(maxBytes - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = QStringLiteral("Lecture de %1 impossible : %2").arg(path, systemErrorText(errno));
            ::close(fd);
            bytes->clear();
            return false;
        }
        if (got == 0)
            break;
        size += got;
    }
    ::close(fd);
    // The buffer was sized for the maximum; this cuts it to what was read.
    bytes->truncate(size);
    return true;
}

bool removeFileDurably(const QString &path, QString *error)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        if (errno == ENOENT)
            return true;
        *error = QStringLiteral("Suppression de %1 impossible : %2").arg(path, systemErrorText(errno));
        return false;
    }
    return syncFolder(folderOf(path), error);
}

} // namespace vexalo
