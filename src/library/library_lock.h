#pragma once

#include "utils/system_error.h"

#include <QFuture>
#include <QString>

#include <chrono>
#include <memory>

class QLockFile;

namespace vexalo {

// The library folder's lock against other processes: the file "vexalo.lock"
// in the folder (QLockFile: created new, holding the owner's process id, its
// program and its computer's name and ids). One is taken over, as left by a
// program that is gone, when:
//  - it names a process of this computer that no longer runs;
//  - it names this very process, which does not hold it: a program killed
//    earlier whose process id the system has given again to this one;
//  - it was read, and what it holds names no process (empty, cut short or
//    garbled), and it was not just created (a program writes its lock file
//    right after creating it: one still empty a few seconds later was cut
//    by a kill or a power cut);
//  - it was not touched for longer than kLockStaleAfter: the program holding
//    a lock touches it every kLockRefreshEvery (LibraryJobs does), so only
//    a lock whose program is gone grows that old, including one written by
//    another computer sharing the folder, whose processes cannot be seen.
// A lock that cannot be read (another account's, on a folder that several
// share) names an owner that cannot be known: it is held. Every removal goes
// through QLockFile::removeStaleLockFile(), which refuses a lock its owner
// still has open, under a lock of its own.
inline constexpr std::chrono::milliseconds kLockStaleAfter = std::chrono::minutes(10);
inline constexpr std::chrono::milliseconds kLockRefreshEvery = std::chrono::minutes(1);
inline constexpr std::chrono::milliseconds kEmptyLockGrace = std::chrono::seconds(5);
static_assert(kLockRefreshEvery * 3 < kLockStaleAfter, "a held lock is touched well before it looks stale");

// What taking the lock gave.
struct FolderLock
{
    enum class Status {
        Taken,
        HeldElsewhere, // a running program holds it
        CannotCreate,  // the lock file cannot be made (see error and cause)
    };
    Status status = Status::CannotCreate;
    // For Taken. When the last owner lets it go, the lock file is deleted
    // only while it still names this process: one taken over by another
    // program meanwhile is left to that program.
    std::shared_ptr<QLockFile> lock;
    QString lockFile;                // the lock file's path
    QString holderComputer;          // for HeldElsewhere: the computer's name, when it is not this one
    SystemError unreadable;          // for HeldElsewhere: why the lock could not be read, when it could not
    QString error;                   // for CannotCreate: why, in French
    SystemError cause;               // for CannotCreate: the system's error, when it is known
    qint64 availableBytes = -1;      // for CannotCreate on a full disk: what is free

    bool taken() const { return status == Status::Taken; }
    // What a job tells the user when the lock is not taken.
    QString text() const;
};

// Takes the lock of the library folder, on the calling thread.
FolderLock lockLibraryFolderNow(const QString &libraryFolder);
// The same on a worker.
QFuture<FolderLock> lockLibraryFolder(const QString &libraryFolder);

// What touching a held lock found.
struct LockRefresh
{
    enum class Status {
        Touched,
        Gone,          // no lock file any more: removed by someone else
        TakenOver,     // the file names another program now
        CannotTouch,   // the file cannot be read or touched (see cause)
    };
    Status status = Status::CannotTouch;
    SystemError cause;

    bool touched() const { return status == Status::Touched; }
    // Why the job that held the lock stops, in French; empty when touched.
    QString text(const QString &lockFilePath) const;
};

// Touches a lock file this process holds, so that it never looks stale while
// its job runs, once it has read that it is still this process's. Never
// creates it.
LockRefresh refreshLockFile(const QString &lockFilePath);


} // namespace vexalo
