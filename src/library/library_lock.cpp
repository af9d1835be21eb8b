#include "library/library_lock.h"

#include "library/disk_space.h"
#include "library/library_folder.h"
#include "platform/file_system.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QSet>
#include <QSysInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <vector>

namespace vexalo {

namespace {

const QString kLockName = QStringLiteral("vexalo.lock");
// A lock file holds a few short lines.
constexpr std::size_t kLockMostBytes = 4096;

// What a lock file says, in the lines QLockFile writes: the process id, the
// program, the computer's name, the computer's id and the boot's.
struct LockContent
{
    enum class Reading { Missing, Unreadable, Read };
    Reading reading = Reading::Missing;
    SystemError cause; // for Unreadable
    qint64 pid = 0;    // 0: it names no process
    QString computer;
    QByteArray computerId;
    QByteArray bootId;
};

LockContent readLock(const QString &path)
{
    LockContent content;
    std::string bytes;
    int code = 0;
    if (!platform::readFile(path.toStdString(), kLockMostBytes, bytes, &code)) {
        content.reading = platform::isNotFound(code) ? LockContent::Reading::Missing
                                                     : LockContent::Reading::Unreadable;
        content.cause = SystemError::system(code);
        return content;
    }
    content.reading = LockContent::Reading::Read;
    const QList<QByteArray> lines = QByteArray::fromStdString(bytes).split('\n');
    bool isNumber = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&isNumber);
    content.pid = isNumber && pid > 0 ? pid : 0;
    content.computer = QString::fromUtf8(lines.value(2).trimmed());
    content.computerId = lines.value(3).trimmed();
    content.bootId = lines.value(4).trimmed();
    return content;
}

// This computer, as QLockFile tells it: by its id when both have one, by its
// name otherwise.
bool ofThisComputer(const LockContent &content)
{
    const QByteArray ourId = QSysInfo::machineUniqueId();
    if (!content.computerId.isEmpty() && !ourId.isEmpty())
        return content.computerId == ourId;
    return content.computer.isEmpty() || content.computer == QSysInfo::machineHostName();
}

// This very process, since this computer last started.
bool namesThisProcess(const LockContent &content)
{
    return content.pid == QCoreApplication::applicationPid() && ofThisComputer(content)
           && (content.bootId.isEmpty() || content.bootId == QSysInfo::bootUniqueId());
}

// The lock files this process holds.
QMutex heldMutex;

QSet<QString> &heldHere()
{
    static QSet<QString> paths;
    return paths;
}

bool heldByThisProcess(const QString &path)
{
    QMutexLocker locker(&heldMutex);
    return heldHere().contains(path);
}

// A lock left by a program that is gone, as reading it shows (see the header).
bool isLeftOver(const QString &path, const LockContent &content)
{
    if (content.reading != LockContent::Reading::Read)
        return false;
    if (content.pid == 0) {
        const qint64 age = QFileInfo(path).lastModified().msecsTo(QDateTime::currentDateTime());
        return age < 0 || age >= kEmptyLockGrace.count();
    }
    return namesThisProcess(content) && !heldByThisProcess(path);
}

// Removes such a lock as QLockFile removes a stale one: under a lock of its
// own, so that two programs never both remove one and then both take it, and
// never while a process still has it open (its owner, between creating it
// and writing it).
void removeLeftOver(const QString &path)
{
    if (!isLeftOver(path, readLock(path)))
        return;
    QLockFile removal(path + QStringLiteral(".rmlock"));
    if (removal.tryLock(0) && isLeftOver(path, readLock(path)))
        QLockFile(path).removeStaleLockFile();
}

// Gives a held lock back. QLockFile deletes the file at its path, whatever it
// is now: that happens only while the file still names this process. One
// that is gone or was taken over is another program's business: its
// QLockFile is kept, never to delete anything.
void release(QLockFile *lock)
{
    if (!lock->isLocked()) {
        delete lock; // never taken: nothing to give back
        return;
    }
    const QString path = lock->fileName();
    const LockContent content = readLock(path);
    if (content.reading == LockContent::Reading::Read && namesThisProcess(content)) {
        delete lock;
    } else {
        static QMutex keptMutex;
        static auto *kept = new std::vector<QLockFile *>;
        QMutexLocker locker(&keptMutex);
        kept->push_back(lock);
    }
    QMutexLocker locker(&heldMutex);
    heldHere().remove(path);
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
        if (unreadable) {
            return QStringLiteral("Un autre programme Vexalo Karaoke, d'un autre compte ou d'un autre ordinateur, "
                                  "met peut-être à jour la bibliothèque : son verrou, %1, ne peut pas être lu (%2). "
                                  "Réessayez quand il aura terminé.")
                .arg(lockFile, errorText(unreadable));
        }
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
    removeLeftOver(path);
    FolderLock result;
    result.lockFile = path;
    std::shared_ptr<QLockFile> lock(new QLockFile(path), release);
    lock->setStaleLockTime(int(kLockStaleAfter.count()));
    if (lock->tryLock(0)) {
        {
            QMutexLocker locker(&heldMutex);
            heldHere().insert(path);
        }
        result.status = FolderLock::Status::Taken;
        result.lock = std::move(lock);
        return result;
    }
    if (lock->error() == QLockFile::LockFailedError) {
        result.status = FolderLock::Status::HeldElsewhere;
        const LockContent holder = readLock(path);
        if (holder.reading == LockContent::Reading::Unreadable)
            result.unreadable = holder.cause;
        else if (holder.reading == LockContent::Reading::Read && !holder.computer.isEmpty() && !ofThisComputer(holder))
            result.holderComputer = holder.computer;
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

QString LockRefresh::text(const QString &lockFilePath) const
{
    switch (status) {
    case Status::Touched: return {};
    case Status::Gone:
        return QStringLiteral("Opération arrêtée : le verrou de la bibliothèque, %1, a été supprimé. Un autre "
                              "programme peut la modifier en ce moment : réessayez quand il aura terminé.")
            .arg(lockFilePath);
    case Status::TakenOver:
        return QStringLiteral("Opération arrêtée : le verrou de la bibliothèque, %1, a été pris par un autre "
                              "programme. Réessayez quand il aura terminé.")
            .arg(lockFilePath);
    case Status::CannotTouch:
        return QStringLiteral("Opération arrêtée : le verrou de la bibliothèque, %1, ne peut plus être mis à "
                              "jour (%2). Réessayez.")
            .arg(lockFilePath, cause ? errorText(cause) : QStringLiteral("erreur inconnue"));
    }
    return {};
}

LockRefresh refreshLockFile(const QString &lockFilePath)
{
    const LockContent content = readLock(lockFilePath);
    switch (content.reading) {
    case LockContent::Reading::Missing: return {LockRefresh::Status::Gone, {}};
    case LockContent::Reading::Unreadable: return {LockRefresh::Status::CannotTouch, content.cause};
    case LockContent::Reading::Read: break;
    }
    if (!namesThisProcess(content))
        return {LockRefresh::Status::TakenOver, {}};
    int code = 0;
    if (!platform::touchFile(lockFilePath.toStdString(), &code)) {
        return {platform::isNotFound(code) ? LockRefresh::Status::Gone : LockRefresh::Status::CannotTouch,
                SystemError::system(code)};
    }
    return {LockRefresh::Status::Touched, {}};
}

} // namespace vexalo
