#include "library/library_lock.h"

#include "library/disk_space.h"
#include "library/library_folder.h"
#include "platform/file_system.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace vexalo {

namespace {

const QString kLockName = QStringLiteral("vexalo.lock");

// A lock file that names no owner (empty, cut short, or unreadable), and that
// is not one a program has only just created and is about to write.
bool namesNoOwner(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    const qint64 age = info.lastModified().msecsTo(QDateTime::currentDateTime());
    if (age >= 0 && age < kEmptyLockGrace.count())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    bool isNumber = false;
    const qint64 pid = file.readLine(64).trimmed().toLongLong(&isNumber);
    return !isNumber || pid <= 0;
}

// Removes such a file, as QLockFile removes a stale lock: under a lock of
// its own, so that two programs never both remove one and then both take it.
void takeOverOwnerless(const QString &path)
{
    if (!namesNoOwner(path))
        return;
    QLockFile removal(path + QStringLiteral(".rmlock"));
    if (removal.tryLock(0) && namesNoOwner(path))
        QFile::remove(path);
}

// Why no lock file can be made in folder: what making one meets, tried with
// the system's own calls, which tell the cause that QLockFile does not (a
// folder gone or read-only, a full disk).
SystemError creationCause(const QString &folder)
{
    int code = 0;
    const platform::Folder dir = platform::Folder::open(folder.toStdString(), &code);
    if (!dir.valid())
        return SystemError::system(code);
    const std::string probe = (kLockName + QStringLiteral(".probe")).toStdString();
    platform::File file = dir.createFile(probe, &code);
    if (!file.valid())
        return SystemError::system(code);
    // A lock file's few hundred bytes, and a whole block for them on disk.
    const std::string bytes(4096, '\n');
    const bool written = file.write(bytes.data(), bytes.size(), &code) && file.flushData(&code) && file.close(&code);
    int ignored = 0;
    file = platform::File();
    dir.remove(probe, &ignored);
    return written ? SystemError() : SystemError::system(code);
}

} // namespace

QString FolderLock::text() const
{
    switch (status) {
    case Status::Taken: return {};
    case Status::HeldElsewhere:
        if (!holderComputer.isEmpty()) {
            return QStringLiteral("Un programme Vexalo Karaoke de l'ordinateur « %1 » met à jour la bibliothèque. "
                                  "Réessayez quand il aura terminé.")
                .arg(holderComputer);
        }
        return QStringLiteral("Un autre programme Vexalo Karaoke met à jour la bibliothèque. "
                              "Réessayez quand il aura terminé.");
    case Status::CannotCreate:
        if (isDiskFull(cause))
            return diskFullText(0, availableBytes);
        return QStringLiteral("Impossible de verrouiller la bibliothèque : %1").arg(error);
    }
    return {};
}

FolderLock lockLibraryFolderNow(const QString &libraryFolder)
{
    const QString path = pathInLibrary(libraryFolder, kLockName);
    takeOverOwnerless(path);
    FolderLock result;
    auto lock = std::make_shared<QLockFile>(path);
    lock->setStaleLockTime(int(kLockStaleAfter.count()));
    if (lock->tryLock(0)) {
        result.status = FolderLock::Status::Taken;
        result.lock = std::move(lock);
        return result;
    }
    if (lock->error() == QLockFile::LockFailedError) {
        result.status = FolderLock::Status::HeldElsewhere;
        qint64 pid = 0;
        QString computer;
        if (lock->getLockInfo(&pid, &computer, nullptr) && !computer.isEmpty()
            && computer != QSysInfo::machineHostName())
            result.holderComputer = computer;
        return result;
    }
    result.cause = creationCause(libraryFolder);
    result.error = result.cause ? QStringLiteral("impossible de créer %1 : %2").arg(path, errorText(result.cause))
                                : QStringLiteral("impossible de créer %1").arg(path);
    if (isDiskFull(result.cause))
        result.availableBytes = availableBytes(libraryFolder);
    return result;
}

QFuture<FolderLock> lockLibraryFolder(const QString &libraryFolder)
{
    return QtConcurrent::run(lockLibraryFolderNow, libraryFolder);
}

bool refreshLockFile(const QString &lockFilePath)
{
    QFile file(lockFilePath);
    if (!file.open(QIODevice::Append | QIODevice::ExistingOnly))
        return false;
    return file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

} // namespace vexalo
