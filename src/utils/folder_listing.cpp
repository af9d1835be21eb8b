/*
 * Lists folders and classifies paths through the POSIX calls, so that a failed reading can be told
 * from an empty folder. The recursive listing walks one folder at a time, sorts its entries by
 * kind, then descends into the subfolders. The reason for a failed classification travels beside
 * the result, in a per-thread variable.
 */
#include "utils/folder_listing.h"

#include "utils/system_error.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace vexalo {

// Entries come in whatever order the file system gives. On a reading error, visit may already have
// run for some of them.
bool forEachFolderEntry(const QString &folder, const std::function<void(const QString &name)> &visit, QString *error)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        *error = QStringLiteral("%1 : %2").arg(folder, systemErrorText(errno));
        return false;
    }
    for (;;) {
        // readdir() returns null both at the end and on error, and only errno tells them apart. It
        // is reset on each turn because visit may have changed it.
        errno = 0;
        const dirent *item = ::readdir(dir);
        if (!item) {
            const int code = errno;
            ::closedir(dir);
            if (code != 0) {
                *error = QStringLiteral("%1 : %2").arg(folder, systemErrorText(code));
                return false;
            }
            return true;
        }
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        visit(QFile::decodeName(item->d_name));
    }
}

namespace {
// Written only when entryKind() returns Missing and not cleared on success, so it is meaningful
// only right after such a result, on the same thread.
thread_local int t_lastEntryKindError = 0;
}

int lastEntryKindError()
{
    return t_lastEntryKindError;
}

// Returns -1 when stat() fails, which keeps an empty file (0) distinct.
qint64 fileSize(const QString &path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_size) : -1;
}

EntryKind entryKind(const QString &path)
{
    // stat() follows symbolic links: a link to a folder counts as a folder, and a dangling one as
    // Missing.
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        t_lastEntryKindError = errno;
        return EntryKind::Missing;
    }
    if (S_ISREG(info.st_mode))
        return EntryKind::File;
    if (S_ISDIR(info.st_mode))
        return EntryKind::Folder;
    return EntryKind::Other;
}

namespace {

bool listBelow(const QString &folder, QSet<QPair<quint64, quint64>> &seen, QStringList *files, QString *error)
{
    struct stat info{};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) {
        *error = QStringLiteral("%1 : %2").arg(folder, systemErrorText(errno));
        return false;
    }
    // Device and inode together identify a folder whatever path led to it, which ends loops made
    // by links.
    const QPair<quint64, quint64> identity{quint64(info.st_dev), quint64(info.st_ino)};
    if (seen.contains(identity))
        return true; // a link back to a folder already listed
    seen.insert(identity);

    // Subfolders wait here until the current folder is closed, so depth does not pile up open
    // directory handles.
    QStringList folders;
    QString unreadable;
    const bool listed = forEachFolderEntry(folder, [&](const QString &name) {
        const QString path = folder + u'/' + name;
        switch (entryKind(path)) {
        case EntryKind::File: files->append(path); break;
        case EntryKind::Folder: folders.append(path); break;
        case EntryKind::Missing:
            // Gone meanwhile, or a dangling link: nothing to list. Anything
            // else (a name too long, a loop of links, a disk error) hides
            // what is there, and the caller would act on half a listing.
            if (lastEntryKindError() != ENOENT && unreadable.isEmpty())
                unreadable = QStringLiteral("%1 : %2").arg(path, systemErrorText(lastEntryKindError()));
            break;
        case EntryKind::Other: break; // sockets, devices...
        }
    }, error);
    if (!listed)
        return false;
    if (!unreadable.isEmpty()) {
        *error = unreadable;
        return false;
    }
    for (const QString &sub : folders) {
        if (!listBelow(sub, seen, files, error))
            return false;
    }
    return true;
}

} // namespace

// On failure, *files keeps the paths gathered so far, so it must not be taken as complete.
bool listFilesRecursively(const QString &folder, QStringList *files, QString *error)
{
    QSet<QPair<quint64, quint64>> seen;
    return listBelow(folder, seen, files, error);
}

} // namespace vexalo
