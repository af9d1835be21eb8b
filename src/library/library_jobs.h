#pragma once

#include "library/library_lock.h"
#include "library/song_entry.h"

#include <QFuture>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>

class QQmlEngine;
class QJSEngine;
class QLockFile;
class QTimer;

namespace vexalo {

// The one owner of the jobs that write the library folder: the first-run
// setup and the update runs. One job at a time across the program: a run
// asks for the library with acquire() and holds the lease until it ends.
//
// Who touches the library folder, and on which thread:
// - The job holding the lease is its only writer, in this process and, through
//   the lock file "vexalo.lock", across processes. The catalogue client's own
//   worker thread writes the package files ("k{N}.zip.part", then
//   "k{N}.zip"); a worker of the global pool creates the folder, stores the
//   manifest copy, lists the folder and installs packages (the staging
//   folder, then the moves). The interface thread only starts that work and
//   waits for it; it never touches the disk itself.
// - Scans (at start-up, after setup, after an update) read the folder on a
//   pool worker at any time. A video appears there only by a rename, once it
//   is whole, so a scan never lists half a video.
// - Playback reads the videos on mpv's threads.
class LibraryJobs : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // Held by a job for as long as it runs; gives the library back when it goes.
    class Lease
    {
    public:
        ~Lease();
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;

        // The folder's lock against other processes (library_lock.h), held
        // with the lease and touched while it is held.
        void holdFolderLock(std::shared_ptr<QLockFile> lock);

        // Why the job must stop, in French, once touching its folder's lock
        // found it gone, taken over by another program or out of reach:
        // the job's stop flag is raised then, so that an installation stops
        // at its next step, and the job ends saying this at its next step,
        // writing nothing more in the folder. Empty while the lock holds.
        QString lostText() const;

    private:
        friend class LibraryJobs;
        explicit Lease(std::shared_ptr<std::atomic_bool> stop) : m_stop(std::move(stop)) {}
        std::shared_ptr<std::atomic_bool> m_stop;
        std::shared_ptr<QLockFile> m_folderLock;
    };

    // Lives as long as the application object.
    static LibraryJobs *instance();
    static LibraryJobs *create(QQmlEngine *, QJSEngine *);

    // The library for one job, or nothing while another job holds it. stop is
    // set when the application quits, so that the job ends at its next step.
    std::unique_ptr<Lease> acquire(std::shared_ptr<std::atomic_bool> stop = {});

    // The same against other processes (another copy of the program, started
    // meanwhile or from another account's session on the same folder, or
    // another computer sharing it): the lock file "vexalo.lock" in the
    // library folder, taken on a worker (library_lock.h). Hand what it gives
    // to the job's lease with holdFolderLock().
    static QFuture<FolderLock> lockFolder(const QString &libraryFolder);
    bool busy() const { return m_busy; }

    // A job changed the library and it was scanned again: screens that show
    // the songs take the new list.
    void publishSongs(const SongList &songs);

    // Touches the held folder lock now, on a worker, as is done every
    // kLockRefreshEvery while a job holds one (see Lease::lostText()).
    void refreshFolderLock();

signals:
    void busyChanged();
    void songsChanged(const vexalo::SongList &songs);
    // The job's folder lock was lost (Lease::lostText()).
    void folderLockLost(const QString &text);

private:
    explicit LibraryJobs(QObject *parent);
    void release();

    void startRefreshing(const QString &lockFilePath);
    void stopRefreshing();
    void lockRefreshed(quint64 lease, const QString &lockFilePath, const LockRefresh &refresh);

    bool m_busy = false;
    std::weak_ptr<std::atomic_bool> m_stop;
    const Lease *m_lease = nullptr;
    // Counts leases and their locks, so that a refresh's answer reaches only
    // the lease that asked.
    quint64 m_leaseNumber = 0;
    QString m_lostText;
    QTimer *m_lockRefresh = nullptr;
    QString m_lockFilePath;
};

} // namespace vexalo
