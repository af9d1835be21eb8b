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
// program and its computer's name). One is taken over, as left by a program
// that is gone, when:
//  - it names a process of this computer that no longer runs;
//  - it is empty or unreadable, and not just created (a program writes its
//    lock file right after creating it: one still empty a few seconds later
//    was cut by a kill or a power cut);
//  - it was not touched for longer than kLockStaleAfter: the program holding
//    a lock touches it every kLockRefreshEvery (LibraryJobs does), so only
//    a lock whose program is gone grows that old, including one written by
//    another computer sharing the folder, whose processes cannot be seen.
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
    std::shared_ptr<QLockFile> lock; // for Taken
    QString holderComputer;          // for HeldElsewhere: the computer's name, when it is not this one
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

// Touches a held lock file, so that it never looks stale while its job runs.
// Never creates it.
bool refreshLockFile(const QString &lockFilePath);

} // namespace vexalo
