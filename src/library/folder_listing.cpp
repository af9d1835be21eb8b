#include "library/folder_listing.h"

#include "platform/file_system.h"
#include "utils/system_error.h"

#include <set>

#include <string>
#include <tuple>
#include <vector>

namespace vexalo {

namespace fs = platform;

bool forEachFolderEntry(const QString &folder, const std::function<void(const QString &name)> &visit, QString *error,
                        SystemError *cause)
{
    std::vector<std::string> names;
    int code = 0;
    if (!fs::listFolder(folder.toStdString(), names, &code)) {
        *error = QStringLiteral("%1 : %2").arg(folder, systemErrorText(code));
        if (cause)
            *cause = SystemError::system(code);
        return false;
    }
    for (const std::string &name : names)
        visit(QString::fromStdString(name));
    return true;
}

namespace {
thread_local int t_lastEntryKindError = 0;
}

int lastEntryKindError()
{
    return t_lastEntryKindError;
}

qint64 fileSize(const QString &path)
{
    int code = 0;
    const fs::Status status = fs::status(path.toStdString(), true, &code);
    return status.kind == fs::Kind::Missing ? -1 : qint64(status.size);
}

EntryKind entryKind(const QString &path)
{
    int code = 0;
    const fs::Status status = fs::status(path.toStdString(), true, &code);
    switch (status.kind) {
    case fs::Kind::File: return EntryKind::File;
    case fs::Kind::Folder: return EntryKind::Folder;
    case fs::Kind::Missing: t_lastEntryKindError = code; return EntryKind::Missing;
    default: return EntryKind::Other;
    }
}

namespace {

using Identity = std::tuple<quint64, quint64, quint64>;

bool listBelow(const QString &folder, std::set<Identity> &seen, QStringList *files, QString *error,
               SystemError *cause)
{
    int code = 0;
    const fs::Status self = fs::status(folder.toStdString(), true, &code);
    if (self.kind == fs::Kind::Missing) {
        *error = QStringLiteral("%1 : %2").arg(folder, systemErrorText(code));
        *cause = SystemError::system(code);
        return false;
    }
    // The file's own identity, never its name: on Windows a folder's st_ino
    // is 0, and every folder would pass for one already listed.
    const Identity identity{self.identity.volume, self.identity.high, self.identity.low};
    if (seen.count(identity) > 0)
        return true; // a link back to a folder already listed
    seen.insert(identity);

    QStringList folders;
    QString unreadable;
    SystemError unreadableCause;
    const bool listed = forEachFolderEntry(folder, [&](const QString &name) {
        const QString path = folder + u'/' + name;
        switch (entryKind(path)) {
        case EntryKind::File: files->append(path); break;
        case EntryKind::Folder: folders.append(path); break;
        case EntryKind::Missing:
            // Gone meanwhile, or a dangling link: nothing to list. Anything
            // else (a name too long, a loop of links, a disk error) hides
            // what is there, and the caller would act on half a listing.
            if (!fs::isNotFound(lastEntryKindError()) && unreadable.isEmpty()) {
                unreadable = QStringLiteral("%1 : %2").arg(path, systemErrorText(lastEntryKindError()));
                unreadableCause = SystemError::system(lastEntryKindError());
            }
            break;
        case EntryKind::Other: break; // sockets, devices...
        }
    }, error, cause);
    if (!listed)
        return false;
    if (!unreadable.isEmpty()) {
        *error = unreadable;
        *cause = unreadableCause;
        return false;
    }
    for (const QString &sub : folders) {
        if (!listBelow(sub, seen, files, error, cause))
            return false;
    }
    return true;
}

} // namespace

bool listFilesRecursively(const QString &folder, QStringList *files, QString *error, SystemError *cause)
{
    std::set<Identity> seen;
    SystemError ignored;
    return listBelow(folder, seen, files, error, cause ? cause : &ignored);
}

} // namespace vexalo
